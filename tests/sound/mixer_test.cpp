// Our mixer on a real SDL audio device: SDL's disk driver writes what the mixer hands it to a
// file, which is compared with the mix a plain reference computes here.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sound/audio_output.h"
#include "tests/support/test_support.h"

namespace {

struct Voice {
    std::vector<uint8_t> data; // 8-bit unsigned mono
    int rate, volume, pan;
};

// The mix as its definition reads: each voice's source position i x rate / output rate (16.16),
// the value between the two source frames around it, linearly (the last frame stands alone),
// centred, scaled by volume / 127 and by the pan's gain for each side, summed and clipped. From the
// first output frame past its end, a voice's last value falls linearly to silence over 20 ms.
std::vector<int16_t> reference_mix(const std::vector<Voice>& voices, int out_rate, int frames) {
    std::vector<int16_t> out;
    const int fade = out_rate * 20 / 1000;
    std::vector<int> ended_at(voices.size(), -1);
    for (int i = 0; i < frames; ++i) {
        int32_t left = 0, right = 0;
        for (size_t n = 0; n < voices.size(); ++n) {
            const Voice& v = voices[n];
            const uint64_t step = (static_cast<uint64_t>(v.rate) << 16) / static_cast<uint64_t>(out_rate);
            const uint64_t position = static_cast<uint64_t>(i) * step;
            uint64_t frame = position >> 16;
            const int32_t left_gain = v.pan <= 64 ? 64 : (127 - v.pan) * 64 / 63;
            const int32_t right_gain = v.pan >= 64 ? 64 : v.pan;
            const int64_t level = int64_t{v.volume} * 65535;
            if (frame >= v.data.size()) {
                if (ended_at[n] < 0) ended_at[n] = i;
                const int64_t weight = fade - (i - ended_at[n]);
                if (weight <= 0) continue;
                const int32_t s = (v.data.back() - 128) * 256;
                left += static_cast<int32_t>(static_cast<int32_t>(s * level * left_gain / (int64_t{127} * 65535 * 64)) *
                                             weight / (fade + 1));
                right += static_cast<int32_t>(
                    static_cast<int32_t>(s * level * right_gain / (int64_t{127} * 65535 * 64)) * weight / (fade + 1));
                continue;
            }
            const uint64_t next = frame + 1 < v.data.size() ? frame + 1 : frame;
            const int32_t s0 = (v.data[frame] - 128) * 256;
            const int32_t s1 = (v.data[next] - 128) * 256;
            const int64_t frac = static_cast<int64_t>(position & 0xFFFF);
            const int32_t s = s0 + static_cast<int32_t>((static_cast<int64_t>(s1 - s0) * frac) >> 16);
            left += static_cast<int32_t>(s * level * left_gain / (int64_t{127} * 65535 * 64));
            right += static_cast<int32_t>(s * level * right_gain / (int64_t{127} * 65535 * 64));
        }
        out.push_back(static_cast<int16_t>(std::clamp(left, -32768, 32767)));
        out.push_back(static_cast<int16_t>(std::clamp(right, -32768, 32767)));
    }
    return out;
}

TEST(Mixer, TwoSamplesWithVolumeAndPanMixToTheReferenceOnTheDiskDevice) {
    test::TempFolder folder;
    const std::string file = folder.path() + "/mixed.raw";
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    ::setenv("SDL_DISKAUDIODELAY", "1", 1);

    // A at half the output rate (each frame heard twice), hard left; B at the output rate, right
    // of centre and quieter. Both are loud enough that their sum clips in places.
    Voice a{{}, 11025, 127, 0};
    Voice b{{}, 22050, 64, 96};
    for (int i = 0; i < 700; ++i)
        a.data.push_back(static_cast<uint8_t>(i % 50 < 25 ? 250 : 6));
    for (int i = 0; i < 1000; ++i)
        b.data.push_back(static_cast<uint8_t>(128 + ((i * 37) % 200) - 100));

    constexpr int RATE = 22050;
    constexpr int FRAMES = 2000; // both samples and the fades of their ends
    const std::vector<int16_t> expected = reference_mix({a, b}, RATE, FRAMES);
    {
        sound::MixerOutput mixer;
        mixer.start_paused = true;
        ASSERT_TRUE(mixer.wave_out_open(RATE, 16, 2)) << mixer.open_error();
        for (const Voice* v : {&a, &b}) {
            const int h = mixer.allocate_sample_handle();
            ASSERT_GE(h, 0);
            mixer.init_sample(h);
            mixer.set_sample_type(h, 0, 0);
            mixer.set_sample_address(h, v->data.data(), static_cast<uint32_t>(v->data.size()));
            mixer.set_sample_playback_rate(h, v->rate);
            mixer.set_sample_volume(h, v->volume);
            mixer.set_sample_pan(h, v->pan);
            mixer.set_sample_loop_count(h, 1);
            mixer.start_sample(h);
        }
        std::error_code ec;
        const uintmax_t before = std::filesystem::file_size(file, ec);
        mixer.resume();
        // The device writes buffer after buffer; wait (bounded) until the mix and more is written.
        const uintmax_t wanted = (ec ? 0 : before) + (FRAMES + 4096) * 4;
        for (int polls = 0; polls < 20000; ++polls) {
            if (std::filesystem::file_size(file, ec) >= wanted && !ec) break;
            SDL_Delay(1);
        }
        EXPECT_EQ(mixer.sample_status(0), sound::SMP_DONE) << "both samples are over";
        mixer.wave_out_close();
    }
    ::unsetenv("SDL_AUDIODRIVER");

    std::ifstream in(file, std::ios::binary);
    const std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> written(raw.size() / 2);
    for (size_t i = 0; i < written.size(); ++i)
        written[i] =
            static_cast<int16_t>(static_cast<uint8_t>(raw[2 * i]) | (static_cast<uint8_t>(raw[2 * i + 1]) << 8));
    // Silence may come first (while the device was paused); the mix starts at the first sound.
    const auto first = std::find_if(written.begin(), written.end(), [](int16_t s) { return s != 0; });
    ASSERT_NE(first, written.end()) << "the device wrote only silence";
    const size_t start = static_cast<size_t>(first - written.begin());
    ASSERT_EQ(start % 2, 0u) << "the first sound is on the left: A is hard left";
    ASSERT_GE(written.size() - start, expected.size());
    const std::vector<int16_t> got(written.begin() + static_cast<std::ptrdiff_t>(start),
                                   written.begin() + static_cast<std::ptrdiff_t>(start + expected.size()));
    EXPECT_EQ(got, expected);
    // Past both samples the device plays silence again.
    EXPECT_TRUE(std::all_of(written.begin() + static_cast<std::ptrdiff_t>(start + expected.size()),
                            written.begin() + static_cast<std::ptrdiff_t>(start + expected.size() + 400),
                            [](int16_t s) { return s == 0; }));
}

} // namespace

namespace {

// The power of `x` at `hz` (one bin of a discrete Fourier transform).
double power_at(const std::vector<int16_t>& x, double hz, int rate) {
    double re = 0, im = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double a = 2 * 3.14159265358979323846 * hz * static_cast<double>(i) / rate;
        re += x[i] * std::cos(a);
        im -= x[i] * std::sin(a);
    }
    return re * re + im * im;
}

TEST(Mixer, ResamplingInterpolatesSoTheImageOfALowRateToneStaysFarBelowIt) {
    // A 1,000 Hz tone sampled at 11,025 Hz, played at 22,050 Hz: holding each sample twice would
    // leave its image at 10,025 Hz about 20 dB below the tone; interpolating puts it more than 30 dB down
    // (near 40 dB in theory; the 8-bit samples' own noise takes some of that).
    std::vector<uint8_t> tone(11025);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<uint8_t>(
            128 + std::lround(100 * std::sin(2 * 3.14159265358979323846 * 1000 * static_cast<double>(i) / 11025)));
    sound::NullOutput out;
    ASSERT_TRUE(out.wave_out_open(22050, 16, 1));
    const int h = out.allocate_sample_handle();
    out.init_sample(h);
    out.set_sample_type(h, 0, 0);
    out.set_sample_address(h, tone.data(), static_cast<uint32_t>(tone.size()));
    out.set_sample_playback_rate(h, 11025);
    out.set_sample_volume(h, 127);
    out.start_sample(h);
    std::vector<int16_t> mixed(8820);
    out.mix_locked(mixed.data(), static_cast<int>(mixed.size()), 1);
    const double ratio_db = 10 * std::log10(power_at(mixed, 1000, 22050) / power_at(mixed, 10025, 22050));
    EXPECT_GT(ratio_db, 30.0) << "the image is " << ratio_db << " dB below the tone";
}

// A sound ended in the middle of its wave (a skipped film, a cut effect) fades out over a few
// milliseconds instead of dropping to silence in one step, which the ear hears as a click. The
// handle is done at once: its caller may release it and reuse the memory it played from.
TEST(Mixer, AnEndedSoundFadesOutInsteadOfStoppingMidWave) {
    constexpr int RATE = 22050;
    for (const bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "a stream, released at once (a film's sound)" : "a sample played in place");
        sound::NullOutput out;
        ASSERT_TRUE(out.wave_out_open(RATE, 16, 1));
        const int h = out.allocate_sample_handle();
        ASSERT_GE(h, 0);
        out.init_sample(h);
        out.set_sample_type(h, 0, 0);
        out.set_sample_playback_rate(h, RATE);
        out.set_sample_volume(h, 127);
        std::vector<uint8_t> wave(8000, 230);
        if (stream) {
            out.stream_start(h);
            out.stream_queue(h, wave.data(), static_cast<uint32_t>(wave.size()));
        } else {
            out.set_sample_address(h, wave.data(), static_cast<uint32_t>(wave.size()));
            out.start_sample(h);
        }
        std::vector<int16_t> before(100);
        out.mix_locked(before.data(), static_cast<int>(before.size()), 1);
        const int level = before.back();
        ASSERT_GT(level, 20000);

        out.end_sample(h);
        EXPECT_EQ(out.sample_status(h), sound::SMP_DONE);
        if (stream) out.release_sample_handle(h);
        std::fill(wave.begin(), wave.end(), uint8_t{0}); // the memory is the caller's again

        std::vector<int16_t> after(RATE / 10);
        out.mix_locked(after.data(), static_cast<int>(after.size()), 1);
        int previous = level, largest_step = 0, silent_from = -1;
        for (int i = 0; i < static_cast<int>(after.size()); ++i) {
            largest_step = std::max(largest_step, std::abs(after[i] - previous));
            previous = after[i];
            if (after[i] == 0 && silent_from < 0) silent_from = i;
            if (silent_from >= 0) {
                EXPECT_EQ(after[i], 0) << "frame " << i << ": the fade came back";
            }
            EXPECT_GE(after[i], 0) << "frame " << i << ": the freed memory was heard";
        }
        EXPECT_LT(largest_step, level / 50) << "the sound stopped in one step";
        // Silent within 30 ms.
        EXPECT_GE(silent_from, 0);
        EXPECT_LE(silent_from, RATE * 30 / 1000);
    }
}

} // namespace

namespace {

// A 16-bit tone that starts at its crest, mixed to the disk device's 8-bit output: the output's
// mean over whole periods is the tone's (none); flooring each sample to 8 bits would put it half
// a step below.
TEST(Mixer, EightBitOutputRoundsSoAToneKeepsNoDcOffset) {
    test::TempFolder folder;
    const std::string file = folder.path() + "/mixed8.raw";
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    ::setenv("SDL_DISKAUDIODELAY", "1", 1);
    constexpr int RATE = 22050;
    constexpr int PERIOD = 210; // 105 Hz
    constexpr int FRAMES = PERIOD * 40;
    std::vector<uint8_t> tone;
    for (int i = 0; i < FRAMES; ++i) {
        const auto v = static_cast<int16_t>(std::lround(12000 * std::cos(2 * 3.14159265358979323846 * i / PERIOD)));
        tone.push_back(static_cast<uint8_t>(v & 0xFF));
        tone.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
    {
        sound::MixerOutput mixer;
        mixer.start_paused = true;
        ASSERT_TRUE(mixer.wave_out_open(RATE, 8, 1)) << mixer.open_error();
        const int h = mixer.allocate_sample_handle();
        ASSERT_GE(h, 0);
        mixer.init_sample(h);
        mixer.set_sample_type(h, 1, 0); // 16-bit mono
        mixer.set_sample_address(h, tone.data(), static_cast<uint32_t>(tone.size()));
        mixer.set_sample_playback_rate(h, RATE);
        mixer.set_sample_volume(h, 127);
        mixer.set_sample_pan(h, 64);
        mixer.set_sample_loop_count(h, 1);
        mixer.start_sample(h);
        std::error_code ec;
        const uintmax_t before = std::filesystem::file_size(file, ec);
        mixer.resume();
        const uintmax_t wanted = (ec ? 0 : before) + FRAMES + 4096;
        for (int polls = 0; polls < 20000; ++polls) {
            if (std::filesystem::file_size(file, ec) >= wanted && !ec) break;
            SDL_Delay(1);
        }
        mixer.wave_out_close();
    }
    ::unsetenv("SDL_AUDIODRIVER");
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto first = std::find_if(raw.begin(), raw.end(), [](char c) { return static_cast<uint8_t>(c) != 128; });
    ASSERT_NE(first, raw.end()) << "the device wrote only silence";
    ASSERT_GE(raw.end() - first, FRAMES);
    double sum = 0;
    for (auto it = first; it != first + FRAMES; ++it)
        sum += static_cast<uint8_t>(*it) - 128;
    EXPECT_GT(static_cast<uint8_t>(*first), 128 + 40) << "the tone is heard at its crest";
    EXPECT_NEAR(sum / FRAMES, 0.0, 0.05) << "the 8-bit output's DC offset in steps";
}

} // namespace

namespace {

// A sound that comes to its own end in the middle of its wave (its last byte far from the centre)
// fades out as an ended one does, in mono and in stereo, a sample and a stream alike.
TEST(Mixer, ASoundThatEndsByItselfMidWaveFadesOut) {
    constexpr int RATE = 22050;
    for (const int channels : {1, 2})
        for (const bool stream : {false, true}) {
            SCOPED_TRACE(std::string(stream ? "a stream" : "a sample") + (channels == 2 ? ", stereo" : ", mono"));
            sound::NullOutput out;
            ASSERT_TRUE(out.wave_out_open(RATE, 16, channels));
            const int h = out.allocate_sample_handle();
            ASSERT_GE(h, 0);
            out.init_sample(h);
            out.set_sample_type(h, 0, 0);
            out.set_sample_playback_rate(h, RATE);
            out.set_sample_volume(h, 127);
            out.set_sample_loop_count(h, 1);
            // 1500 frames at a level far from silence: the sound ends inside a block of the mix.
            std::vector<uint8_t> wave(1500, 230);
            if (stream) {
                out.stream_start(h);
                out.stream_queue(h, wave.data(), static_cast<uint32_t>(wave.size()));
                out.stream_mark_end(h);
            } else {
                out.set_sample_address(h, wave.data(), static_cast<uint32_t>(wave.size()));
                out.start_sample(h);
            }
            std::vector<int16_t> mixed(static_cast<size_t>(RATE / 5) * channels);
            out.mix_locked(mixed.data(), RATE / 5, channels);
            EXPECT_EQ(out.sample_status(h), sound::SMP_DONE);
            const int level = mixed[1400 * channels];
            ASSERT_GT(level, 10000);
            int largest_step = 0, silent_from = -1;
            for (int i = 1400; i < RATE / 5; ++i) {
                for (int c = 0; c < channels; ++c) {
                    const int v = mixed[static_cast<size_t>(i) * channels + c];
                    const int before = mixed[static_cast<size_t>(i - 1) * channels + c];
                    largest_step = std::max(largest_step, std::abs(v - before));
                }
                const bool silent = mixed[static_cast<size_t>(i) * channels] == 0;
                if (silent && silent_from < 0) silent_from = i;
                if (silent_from >= 0) {
                    EXPECT_EQ(mixed[static_cast<size_t>(i) * channels], 0) << "frame " << i << ": the fade came back";
                }
            }
            EXPECT_LT(largest_step, level / 50) << "the sound stopped in one step";
            // Silent within 30 ms of its end.
            EXPECT_GE(silent_from, 1500);
            EXPECT_LE(silent_from, 1500 + RATE * 30 / 1000);
        }
}

} // namespace
