// The digital output under the sound library: a small set of sample handles, each with its sample
// type, data address, playback rate, volume, pan, loop count and status, as the library's driver
// layer drives them. Two back ends stand behind one interface:
//  - `MixerOutput`, our own mixer on the SDL audio device: the handles are mixed in SDL's audio
//    callback on its own thread, so every handle change takes the handle lock;
//  - `NullOutput`, for tests and HALCY_HEADLESS=1: nothing sounds; a handle plays for as long as
//    its data lasts at its rate on the program's (virtual) clock, and every start is recorded.
//
// Samples play in place: a handle keeps a pointer into the caller's memory (the library heap).
// Before that memory is emptied or reused the caller ends the handles that play from it
// (`end_samples_in`), under the same lock, so the mixer never reads memory that changes under it.
//
// A handle can also play a stream: data the caller hands over piece by piece, copied into the
// handle's queue and played in order (the streamed channel's two buffers, the music tracks, the
// films' sound). A stream that runs dry plays silence until more comes, and ends when the caller
// marks its end and everything queued has been heard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace sound {

// Handle status as the driver layer reads it.
constexpr int SMP_DONE = 2;
constexpr int SMP_PLAYING = 4;
// Sample handles an output gives out: sixteen for samples and one for the streamed channel.
constexpr int MAX_OUTPUT_HANDLES = 17;

struct SampleHandle {
    bool allocated = false;
    int type = 0; // 0 8-bit mono (unsigned), 1 16-bit mono, 2 8-bit stereo, 3 16-bit stereo
    int flags = 0;
    const uint8_t* data = nullptr;
    uint32_t length = 0; // bytes
    int rate = 22050;
    int volume = 127;   // 0..127
    int pan = 64;       // 0 left .. 127 right, 64 centre
    int loop_count = 1; // 1 plays once, n plays n times, 0 loops until ended
    int status = SMP_DONE;
    int gain = 65535;       // a further gain on top of the volume, 0..65535 (the music's level)
    int32_t sample_id = -1; // what the caller plays on it, for the record of starts
    // Mixer position: source frames in 16.16 fixed point, and the plays finished so far.
    uint64_t position = 0;
    int plays_done = 0;
    uint32_t start_tick = 0;

    // Stream: the queued bytes not yet dropped, `stream_base` frames played before them, the
    // position within them (16.16 frames), the end mark, and the two buffers of the double-buffered
    // form with the absolute byte where each one's data ends in the stream.
    bool streaming = false;
    std::vector<uint8_t> queue;
    uint64_t stream_base = 0;
    bool stream_end = false;
    bool buffer_loaded[2] = {false, false};
    uint64_t buffer_end[2] = {0, 0};
    uint64_t stream_bytes = 0; // bytes queued so far, in all
    uint32_t refresh_tick = 0; // the null back end: the clock at its last advance
    uint64_t refresh_carry = 0;
};

// One start as the null back end records it.
struct SampleStart {
    int32_t id = -1;
    int volume = 0;
    int pan = 0;
    int rate = 0;
    int loop_count = 0;
    uint32_t length = 0;
    uint32_t tick = 0;
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    virtual bool startup() { return true; }
    virtual void shutdown() { wave_out_close(); }
    // Opens the output at a rate, 8 or 16 bits and 1 or 2 channels; false when it cannot.
    virtual bool wave_out_open(int rate, int bits, int channels) = 0;
    virtual void wave_out_close() = 0;
    bool is_open() const { return open_; }
    int output_rate() const { return rate_; }
    int output_bits() const { return bits_; }
    int output_channels() const { return channels_; }

    // A free handle's index, or -1 when the output is closed or all are taken.
    int allocate_sample_handle();
    // allocate_sample_handle fails after this many handles (-1: no limit other than its own).
    int handle_limit = -1;
    void release_sample_handle(int h);
    void init_sample(int h);
    void set_sample_type(int h, int type, int flags);
    void set_sample_address(int h, const uint8_t* data, uint32_t length);
    void set_sample_playback_rate(int h, int rate);
    void set_sample_volume(int h, int volume);
    void set_sample_pan(int h, int pan);
    void set_sample_loop_count(int h, int loops);
    void set_sample_id(int h, int32_t id);
    void start_sample(int h);
    void end_sample(int h);
    int sample_status(int h);
    // Ends every handle that plays from the bytes [begin, begin + size).
    void end_samples_in(const uint8_t* begin, size_t size);

    // --- Streams ---
    // Makes the handle an empty stream of its sample type and rate, not yet playing.
    void stream_start(int h);
    // Appends bytes to the stream (copied); the handle plays from the first bytes on.
    void stream_queue(int h, const uint8_t* data, uint32_t length);
    // No more data follows: the stream ends once what is queued has been heard.
    void stream_mark_end(int h);
    // Source frames of the stream heard so far.
    uint64_t stream_frames_played(int h);
    // Frames queued and not yet heard.
    uint64_t stream_frames_queued(int h);
    // The double-buffered form: the index of a buffer that may be loaded (0 or 1; free when never
    // loaded or when its data has been heard), -1 when both are in use.
    int sample_buffer_ready(int h);
    // Loads buffer i with the data (copied into the stream); a length of 0 marks the stream's end.
    void load_sample_buffer(int h, int i, const uint8_t* data, uint32_t length);
    // The further gain of a handle (0..65535).
    void set_sample_gain(int h, int gain);

    // Every start so far (kept by every back end; the null one is where tests read it).
    std::vector<SampleStart> starts() const;
    void clear_starts();

    // Mixes `frames` frames of every playing handle into `out` (interleaved, `channels` per frame,
    // signed 16-bit), advancing the handles. The caller holds the lock. Resampling interpolates
    // linearly between neighbouring source frames. Nothing is allocated here.
    void mix_locked(int16_t* out, int frames, int channels);

protected:
    // The status of a playing handle as this back end sees it (the null one ends it by the clock).
    virtual void refresh_locked(SampleHandle&) {}
    // Drops the stream's bytes that have been heard (from the caller's thread, under the lock).
    void compact_locked(SampleHandle& s);
    void mix_block_locked(int16_t* out, int frames, int channels);
    // Adds `frames` frames of one playing handle into `acc`, advancing it.
    void mix_handle_locked(SampleHandle& s, int32_t* acc, int frames, int channels, int out_rate);
    // Mixes the next moments of an ending handle, ramped down to silence, into the tail.
    void fade_out_locked(SampleHandle& s);
    // A handle that came to its own end at frame `at` of the block being mixed, its last output
    // value `left`, `right`: that value is ramped down to silence over the fade's length in the tail,
    // so that a sound ending mid-wave does not click either.
    void ramp_end_locked(int32_t left, int32_t right, int at, int out_rate);
    // Makes the tail still to be heard start at its front, the rest cleared.
    void compact_tail_locked();
    static constexpr int MIX_BLOCK = 1024;
    int32_t acc_[MIX_BLOCK * 2] = {};
    // An ended handle fades out over this long instead of stopping mid-wave.
    static constexpr int FADE_MS = 20;
    static constexpr int FADE_MAX_FRAMES = 1024;
    // The fading tails still to be heard (stereo), from tail_read_ up to tail_frames_; a ramp may
    // begin anywhere in the block being mixed (a mono block holds twice the frames).
    static constexpr int TAIL_FRAMES = FADE_MAX_FRAMES + 2 * MIX_BLOCK;
    int32_t tail_[TAIL_FRAMES * 2] = {};
    int32_t fade_scratch_[FADE_MAX_FRAMES * 2] = {};
    int tail_read_ = 0;
    int tail_frames_ = 0;
    bool fading_ = false; // mixing an ended handle's next moments, which the fade ramps itself
    bool valid(int h) const { return h >= 0 && h < MAX_OUTPUT_HANDLES && handles_[h].allocated; }

    mutable std::mutex lock_;
    SampleHandle handles_[MAX_OUTPUT_HANDLES];
    std::vector<SampleStart> starts_;
    bool open_ = false;
    int rate_ = 0;
    int bits_ = 0;
    int channels_ = 0;
};

// Nothing sounds; playback follows platform::tick_count(). `fail_opens` lists (rate, bits,
// channels) triples that refuse to open, so tests can walk the fallbacks.
class NullOutput : public AudioOutput {
public:
    bool wave_out_open(int rate, int bits, int channels) override;
    void wave_out_close() override;
    struct Format {
        int rate, bits, channels;
    };
    std::vector<Format> fail_opens;

protected:
    void refresh_locked(SampleHandle& s) override;
};

// Bytes of one frame of a sample type.
int sample_frame_bytes(int type);

// Our mixer on the SDL audio device.
class MixerOutput : public AudioOutput {
public:
    ~MixerOutput() override;
    bool wave_out_open(int rate, int bits, int channels) override;
    void wave_out_close() override;
    // Why the last open failed (SDL's text).
    const char* open_error() const { return error_; }
    // When set, the device opens paused until resume(): samples started meanwhile begin together.
    bool start_paused = false;
    void resume();

private:
    static void callback(void* self, uint8_t* stream, int len);
    uint32_t device_ = 0;
    bool sdl_audio_started_ = false;
    std::vector<int16_t> scratch_;
    char error_[160] = {};
};

// The milliseconds a sample of `length` bytes of the given type lasts at `rate`, once.
uint32_t sample_duration_ms(uint32_t length, int type, int rate);

} // namespace sound
