/*
 * Plays samples and streams through numbered handles, mixed in software. A caller allocates a
 * handle, sets it up and starts it, or feeds it as a stream whose bytes are copied into a queue.
 * MixerOutput has SDL's audio thread pull the mix through its callback: blocks of frames are
 * summed over the playing handles, joined by the fading tails of ended ones, and clamped to 16
 * bits. NullOutput mixes nothing for a device and works out progress from the clock when asked.
 * Handles and tail are guarded by lock_, which functions ending in _locked expect to be held
 * already.
 */
#include "sound/audio_output.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace sound {

namespace {

int bytes_per_frame(int type) {
    return sample_frame_bytes(type);
}

} // namespace

// Type 1 is 16-bit mono, 2 is 8-bit stereo, 3 is 16-bit stereo, and the rest count as 8-bit mono.
// The result is never zero, so callers divide by it without a check.
int sample_frame_bytes(int type) {
    switch (type) {
    case 1:
        return 2;
    case 2:
        return 2;
    case 3:
        return 4;
    default:
        return 1;
    }
}

namespace {

// One source frame as signed 16-bit left and right.
void read_frame(const uint8_t* data, int type, uint64_t frame, int32_t& left, int32_t& right) {
    // Nothing is checked against the length here; the caller must pass a frame that lies inside
    // the data.
    const uint8_t* p = data + static_cast<size_t>(frame) * bytes_per_frame(type);
    switch (type) {
    case 1:
        left = right = static_cast<int16_t>(p[0] | (p[1] << 8));
        break;
    case 2:
        // 8-bit samples are unsigned around 128: 128 becomes 0, 0 becomes -32768 and 255 becomes
        // 32512.
        left = (p[0] - 128) * 256;
        right = (p[1] - 128) * 256;
        break;
    case 3:
        left = static_cast<int16_t>(p[0] | (p[1] << 8));
        right = static_cast<int16_t>(p[2] | (p[3] << 8));
        break;
    default:
        left = right = (p[0] - 128) * 256;
        break;
    }
}

} // namespace

// Rounds up, so a sound isn't reported over before its last frame: 1000 bytes of type 0 at 22050
// Hz last 45.35 ms and give 46. An incomplete frame at the end isn't counted.
uint32_t sample_duration_ms(uint32_t length, int type, int rate) {
    if (rate <= 0) return 0;
    const uint64_t frames = length / static_cast<uint32_t>(bytes_per_frame(type));
    return static_cast<uint32_t>((frames * 1000 + static_cast<uint64_t>(rate) - 1) / static_cast<uint64_t>(rate));
}

// Returns the lowest free handle, or -1 when the output is closed or the handles are used up. A
// negative handle_limit leaves only the array's size as the bound; 0 refuses every request.
int AudioOutput::allocate_sample_handle() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!open_) return -1;
    int taken = 0;
    for (const SampleHandle& s : handles_)
        taken += s.allocated ? 1 : 0;
    if (handle_limit >= 0 && taken >= handle_limit) return -1;
    for (int h = 0; h < MAX_OUTPUT_HANDLES; ++h)
        if (!handles_[h].allocated) {
            handles_[h] = SampleHandle{};
            handles_[h].allocated = true;
            return h;
        }
    return -1;
}

// Cuts the sound without a fade. A tail already made by end_sample is still heard, because it is
// kept outside the handle.
void AudioOutput::release_sample_handle(int h) {
    std::lock_guard<std::mutex> guard(lock_);
    if (valid(h)) handles_[h] = SampleHandle{};
}

// Puts the settings back to their defaults but keeps the handle allocated, so it has to come
// before the set_ calls. The rate starts as the output's own, or 22050 while that isn't known.
void AudioOutput::init_sample(int h) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!valid(h)) return;
    handles_[h] = SampleHandle{};
    handles_[h].allocated = true;
    handles_[h].rate = rate_ > 0 ? rate_ : 22050;
}

void AudioOutput::set_sample_type(int h, int type, int flags) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!valid(h)) return;
    handles_[h].type = type >= 0 && type <= 3 ? type : 0;
    handles_[h].flags = flags;
}

// Only the address is kept, so the bytes must stay in place until the sound is done or
// end_samples_in has dropped them. Null data gets length 0, which start_sample turns into a sound
// that is done at once.
void AudioOutput::set_sample_address(int h, const uint8_t* data, uint32_t length) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!valid(h)) return;
    handles_[h].data = data;
    handles_[h].length = data ? length : 0;
    handles_[h].position = 0;
    handles_[h].plays_done = 0;
}

// A rate of zero or less is ignored and the former one stays. The mixer reads the rate at every
// block, so a change takes effect while the sound plays.
void AudioOutput::set_sample_playback_rate(int h, int rate) {
    std::lock_guard<std::mutex> guard(lock_);
    if (valid(h) && rate > 0) handles_[h].rate = rate;
}

void AudioOutput::set_sample_volume(int h, int volume) {
    std::lock_guard<std::mutex> guard(lock_);
    if (valid(h)) handles_[h].volume = std::clamp(volume, 0, 127);
}

void AudioOutput::set_sample_pan(int h, int pan) {
    std::lock_guard<std::mutex> guard(lock_);
    if (valid(h)) handles_[h].pan = std::clamp(pan, 0, 127);
}

// Counts plays, not repeats: 1 plays once, 3 plays three times, and 0 goes on until the handle is
// ended. A negative count is taken as 1.
void AudioOutput::set_sample_loop_count(int h, int loops) {
    std::lock_guard<std::mutex> guard(lock_);
    if (valid(h)) handles_[h].loop_count = loops < 0 ? 1 : loops;
}

void AudioOutput::set_sample_id(int h, int32_t id) {
    std::lock_guard<std::mutex> guard(lock_);
    if (valid(h)) handles_[h].sample_id = id;
}

void AudioOutput::start_sample(int h) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!valid(h)) return;
    SampleHandle& s = handles_[h];
    s.position = 0;
    s.plays_done = 0;
    s.start_tick = platform::tick_count();
    // Without one whole frame there is nothing to play, and the handle is done immediately. The
    // start is recorded below all the same.
    s.status = s.data && s.length >= static_cast<uint32_t>(bytes_per_frame(s.type)) ? SMP_PLAYING : SMP_DONE;
    starts_.push_back({s.sample_id, s.volume, s.pan, s.rate, s.loop_count, s.length, s.start_tick});
}

void AudioOutput::end_sample(int h) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!valid(h)) return;
    SampleHandle& s = handles_[h];
    // The fade reads the handle's data and position, so it must be mixed while both are still set.
    if (s.status == SMP_PLAYING) fade_out_locked(s);
    s.status = SMP_DONE;
}

void AudioOutput::fade_out_locked(SampleHandle& s) {
    // A sound cut in the middle of its wave clicks: what the handle would have played next is
    // mixed now, ramped down to silence, and heard after the handle has ended. The handle is done
    // at once, so its caller may release it or free its data.
    const int out_rate = rate_ > 0 ? rate_ : 22050;
    // The fade lasts FADE_MS at the output rate, but no more frames than FADE_MAX_FRAMES.
    const int frames = std::min(out_rate * FADE_MS / 1000, FADE_MAX_FRAMES);
    if (frames <= 0) return;
    int32_t* fade = fade_scratch_;
    std::fill(fade, fade + 2 * frames, 0);
    // With fading_ set, ramp_end_locked does nothing. Otherwise a sound reaching its own end
    // during this look ahead would add a second ramp to the tail.
    fading_ = true;
    // The tail is kept in stereo whatever the output has; mix_block_locked folds it down for mono.
    mix_handle_locked(s, fade, frames, 2, out_rate);
    fading_ = false;
    // The tail still to be heard moves to the front, and the new one is added over it.
    compact_tail_locked();
    tail_frames_ = std::max(tail_frames_, frames);
    for (int i = 0; i < frames; ++i) {
        // The weights leave out both full level and zero: four frames are scaled by 4/5, 3/5, 2/5
        // and 1/5. Adding rather than storing lets the tails of several ended handles overlap.
        const int64_t weight = frames - i;
        tail_[2 * i] += static_cast<int32_t>(fade[2 * i] * weight / (frames + 1));
        tail_[2 * i + 1] += static_cast<int32_t>(fade[2 * i + 1] * weight / (frames + 1));
    }
}

// With 100 frames in the tail and 40 already heard, the other 60 move to the front. Everything
// behind them is zeroed, because new tails are added onto what stands there.
void AudioOutput::compact_tail_locked() {
    const int pending = tail_frames_ - tail_read_;
    std::copy(tail_ + 2 * tail_read_, tail_ + 2 * tail_frames_, tail_);
    std::fill(tail_ + 2 * pending, tail_ + 2 * TAIL_FRAMES, 0);
    tail_read_ = 0;
    tail_frames_ = pending;
}

// Used when a sound runs out by itself: its last output level, already scaled by volume and pan,
// is held and ramped down from frame `at` of the current block. A level of zero needs no ramp.
void AudioOutput::ramp_end_locked(int32_t left, int32_t right, int at, int out_rate) {
    if (fading_ || (left == 0 && right == 0)) return;
    const int frames = std::min(out_rate * FADE_MS / 1000, FADE_MAX_FRAMES);
    if (frames <= 0) return;
    compact_tail_locked();
    // The tail's front is the first frame of the block being mixed.
    const int start = std::clamp(at, 0, 2 * MIX_BLOCK);
    // The ramp can begin as late as 2 * MIX_BLOCK, the longest mono block, and runs on into later
    // blocks, so TAIL_FRAMES has to cover that start plus the whole fade.
    tail_frames_ = std::max(tail_frames_, start + frames);
    for (int i = 0; i < frames; ++i) {
        const int64_t weight = frames - i;
        tail_[2 * (start + i)] += static_cast<int32_t>(left * weight / (frames + 1));
        tail_[2 * (start + i) + 1] += static_cast<int32_t>(right * weight / (frames + 1));
    }
}

int AudioOutput::sample_status(int h) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!valid(h)) return SMP_DONE;
    // In the null back end this refresh is what lets a sound end, since no mixer runs there to
    // move it on. An invalid handle counts as done.
    if (handles_[h].status == SMP_PLAYING) refresh_locked(handles_[h]);
    return handles_[h].status;
}

// Meant for data about to go away, so the handles stop without a fade. Ranges are half open: a
// sound in bytes 100 to 149 isn't touched by a range that begins at 150. The callback mixes under
// the same lock, so after the return it no longer reads through these handles.
void AudioOutput::end_samples_in(const uint8_t* begin, size_t size) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!begin) return;
    const uint8_t* end = begin + size;
    for (SampleHandle& s : handles_) {
        if (!s.allocated || !s.data) continue;
        // A handle whose data overlaps the range stops and forgets the address.
        if (s.data < end && s.data + s.length > begin) {
            s.status = SMP_DONE;
            s.data = nullptr;
            s.length = 0;
        }
    }
}

// Hands out a copy, since the list itself may grow as soon as the lock is released.
std::vector<SampleStart> AudioOutput::starts() const {
    std::lock_guard<std::mutex> guard(lock_);
    return starts_;
}

void AudioOutput::clear_starts() {
    std::lock_guard<std::mutex> guard(lock_);
    starts_.clear();
}

// --- Streams -------------------------------------------------------------------------------------

void AudioOutput::stream_start(int h) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!valid(h)) return;
    SampleHandle& s = handles_[h];
    // Type, rate, volume and pan stay as they were set; only the playing state starts over. The
    // handle stands at SMP_DONE until stream_queue brings the first bytes.
    s.streaming = true;
    s.queue.clear();
    s.stream_base = 0;
    s.stream_end = false;
    s.buffer_loaded[0] = s.buffer_loaded[1] = false;
    s.buffer_end[0] = s.buffer_end[1] = 0;
    s.stream_bytes = 0;
    s.position = 0;
    s.data = nullptr;
    s.length = 0;
    s.status = SMP_DONE;
}

void AudioOutput::compact_locked(SampleHandle& s) {
    const size_t bpf = static_cast<size_t>(bytes_per_frame(s.type));
    // One heard frame stays as the left neighbour of the next one.
    const uint64_t heard = s.position >> 16;
    // Below 4096 heard bytes the queue is left alone, which spares moving its contents at every
    // call.
    if (heard < 2 || heard * bpf < 4096 || heard * bpf > s.queue.size()) return;
    const uint64_t drop = heard - 1;
    s.queue.erase(s.queue.begin(), s.queue.begin() + static_cast<std::ptrdiff_t>(drop * bpf));
    // Position and base change by the same amount, so their sum, the frames heard since the start,
    // stays equal. With 4-byte frames and frame 2000 reached, 1999 are dropped: the position
    // becomes frame 1 and the base grows by 1999. The fraction in the low 16 bits is untouched.
    s.position -= drop << 16;
    s.stream_base += drop;
}

void AudioOutput::stream_queue(int h, const uint8_t* data, uint32_t length) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!valid(h) || !handles_[h].streaming || !data || length == 0) return;
    SampleHandle& s = handles_[h];
    // Time already passed must be charged to the old contents before new bytes arrive; otherwise
    // the clock of the null back end would count a silent gap as time spent playing the new data.
    refresh_locked(s);
    compact_locked(s);
    s.queue.insert(s.queue.end(), data, data + length);
    s.stream_bytes += length;
    // The first bytes, or bytes after the stream was done, start the clock afresh. The record of
    // the start carries the length of this piece, not of the whole stream.
    if (s.status != SMP_PLAYING) {
        s.status = SMP_PLAYING;
        s.start_tick = platform::tick_count();
        s.refresh_tick = s.start_tick;
        s.refresh_carry = 0;
        starts_.push_back({s.sample_id, s.volume, s.pan, s.rate, s.loop_count, length, s.start_tick});
    }
}

// What is queued still plays out; only then is the handle done. Without this mark an empty queue
// means waiting, not the end.
void AudioOutput::stream_mark_end(int h) {
    std::lock_guard<std::mutex> guard(lock_);
    if (valid(h) && handles_[h].streaming) handles_[h].stream_end = true;
}

uint64_t AudioOutput::stream_frames_played(int h) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!valid(h) || !handles_[h].streaming) return 0;
    SampleHandle& s = handles_[h];
    if (s.status == SMP_PLAYING) refresh_locked(s);
    const uint64_t queued = s.queue.size() / static_cast<size_t>(bytes_per_frame(s.type));
    // The position is capped at the queue's end because the mixer can step past it when a source
    // frame is shorter than an output frame.
    return s.stream_base + std::min<uint64_t>(s.position >> 16, queued);
}

uint64_t AudioOutput::stream_frames_queued(int h) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!valid(h) || !handles_[h].streaming) return 0;
    SampleHandle& s = handles_[h];
    if (s.status == SMP_PLAYING) refresh_locked(s);
    const uint64_t queued = s.queue.size() / static_cast<size_t>(bytes_per_frame(s.type));
    const uint64_t heard = s.position >> 16;
    return queued > heard ? queued - heard : 0;
}

// Two buffers are imitated on top of the one queue. Each remembers the stream's byte count at its
// end, and is free once that much was heard: with loads of 8000 bytes the ends are 8000 and 16000,
// so buffer 0 is free at 8000. The result is -1 when neither is free or the handle is invalid, and
// 0 when no stream has begun.
int AudioOutput::sample_buffer_ready(int h) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!valid(h)) return -1;
    SampleHandle& s = handles_[h];
    if (!s.streaming) return 0;
    if (s.status == SMP_PLAYING) refresh_locked(s);
    const uint64_t heard_bytes = (s.stream_base + (s.position >> 16)) * static_cast<uint64_t>(bytes_per_frame(s.type));
    for (int i = 0; i < 2; ++i)
        if (!s.buffer_loaded[i] || heard_bytes >= s.buffer_end[i]) return i;
    return -1;
}

void AudioOutput::load_sample_buffer(int h, int i, const uint8_t* data, uint32_t length) {
    if (i < 0 || i > 1) return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!valid(h)) return;
        SampleHandle& s = handles_[h];
        if (!s.streaming) {
            // The first load makes the handle a stream of the type and rate it was given.
            s.streaming = true;
            s.queue.clear();
            s.stream_base = 0;
            s.stream_bytes = 0;
            s.position = 0;
            s.stream_end = false;
            s.status = SMP_DONE;
        }
        // An empty load is the signal that no more data will come.
        if (length == 0) {
            s.stream_end = true;
            return;
        }
        s.buffer_loaded[i] = true;
        // stream_bytes doesn't include this load yet, since stream_queue adds it afterwards; hence
        // the sum.
        s.buffer_end[i] = s.stream_bytes + length;
    }
    // stream_queue takes lock_ itself, and a std::mutex can't be locked twice by one thread, so
    // the block above has to end first.
    stream_queue(h, data, length);
}

void AudioOutput::set_sample_gain(int h, int gain) {
    std::lock_guard<std::mutex> guard(lock_);
    if (valid(h)) handles_[h].gain = std::clamp(gain, 0, 65535);
}

// --- Mixing ---------------------------------------------------------------------------------------

void AudioOutput::mix_locked(int16_t* out, int frames, int channels) {
    // Either way a block comes to at most 2 * MIX_BLOCK values, as a mono frame needs one and a
    // stereo frame two.
    const int per_block = channels == 2 ? MIX_BLOCK : MIX_BLOCK * 2;
    while (frames > 0) {
        const int n = std::min(frames, per_block);
        mix_block_locked(out, n, channels);
        out += static_cast<size_t>(n) * channels;
        frames -= n;
    }
}

void AudioOutput::mix_block_locked(int16_t* out, int frames, int channels) {
    int32_t* acc = acc_;
    std::fill(acc, acc + static_cast<size_t>(frames) * channels, 0);
    const int out_rate = rate_ > 0 ? rate_ : 22050;
    // Handles come before the tail, because one that runs out here adds its ramp to the tail, and
    // part of that ramp may belong to this same block.
    for (SampleHandle& s : handles_)
        if (s.allocated && s.status == SMP_PLAYING) mix_handle_locked(s, acc, frames, channels, out_rate);
    // The fading tails of ended handles.
    const int tail = std::min(frames, tail_frames_ - tail_read_);
    for (int i = 0; i < tail; ++i) {
        const int32_t l = tail_[2 * (tail_read_ + i)], r = tail_[2 * (tail_read_ + i) + 1];
        if (channels == 2) {
            acc[2 * i] += l;
            acc[2 * i + 1] += r;
        } else {
            acc[i] += (l + r) / 2;
        }
    }
    tail_read_ += std::max(tail, 0);
    // A tail heard to its end leaves old values behind, which is harmless to the sum:
    // compact_tail_locked zeroes them before anything is added again.
    if (tail_read_ >= tail_frames_) tail_read_ = tail_frames_ = 0;
    // Clamped once, after all is summed in 32 bits: 30000 and 20000 give 50000 and then 32767,
    // where a 16-bit sum would wrap to a negative value.
    for (size_t i = 0; i < static_cast<size_t>(frames) * channels; ++i)
        out[i] = static_cast<int16_t>(std::clamp(acc[i], -32768, 32767));
}

// The position holds whole source frames above bit 16 and a fraction below. A sound of 11025 Hz on
// an output of 22050 steps by 32768, half a frame, so every second output frame lies midway
// between two source frames.
void AudioOutput::mix_handle_locked(SampleHandle& s, int32_t* acc, int frames, int channels, int out_rate) {
    const uint8_t* data = s.streaming ? s.queue.data() : s.data;
    const uint32_t bpf = static_cast<uint32_t>(bytes_per_frame(s.type));
    const uint64_t source_frames = s.streaming ? s.queue.size() / bpf : (s.data ? s.length / bpf : 0);
    // An empty stream isn't ended here, as it may just be waiting for data.
    if (!s.streaming && source_frames == 0) {
        s.status = SMP_DONE;
        return;
    }
    // The source advances rate / output rate frames per output frame.
    const uint64_t step = (static_cast<uint64_t>(s.rate) << 16) / static_cast<uint64_t>(out_rate);
    // Centre (64) leaves both sides at the full 64, and moving away lowers only the far side: pan
    // 0 gives 64 and 0, pan 96 gives 31 and 64, pan 127 gives 0 and 64.
    const int32_t left_gain = s.pan <= 64 ? 64 : (127 - s.pan) * 64 / 63;
    const int32_t right_gain = s.pan >= 64 ? 64 : s.pan;
    const int64_t level = static_cast<int64_t>(s.volume) * s.gain; // of 127 x 65535
    // The output of the last frame, held and ramped down when the handle comes to its own end.
    auto ramp_last = [&](int at) {
        if (source_frames == 0) return;
        int32_t l = 0, r = 0;
        read_frame(data, s.type, source_frames - 1, l, r);
        if (channels == 2) {
            ramp_end_locked(static_cast<int32_t>(l * level * left_gain / (int64_t{127} * 65535 * 64)),
                            static_cast<int32_t>(r * level * right_gain / (int64_t{127} * 65535 * 64)), at, out_rate);
        } else {
            const auto m = static_cast<int32_t>((l + r) / 2 * level / (int64_t{127} * 65535));
            ramp_end_locked(m, m, at, out_rate);
        }
    };
    for (int i = 0; i < frames; ++i) {
        uint64_t frame = s.position >> 16;
        uint64_t next = frame + 1;
        if (s.streaming) {
            // A stream waits for its next frame rather than guess it (silence meanwhile); at
            // its end it stops.
            if (frame >= source_frames) {
                if (s.stream_end) {
                    s.status = SMP_DONE;
                    ramp_last(i);
                }
                break;
            }
            if (next >= source_frames) {
                // The last queued frame is held back until its right neighbour is known, so pieces
                // join without a step. At a marked end it is blended with itself instead.
                if (!s.stream_end) break;
                next = frame;
            }
        } else {
            if (frame >= source_frames) {
                ++s.plays_done;
                // With a loop count of 2, the first pass leaves plays_done at 1 and the sound goes
                // on; the second makes it 2 and ends it.
                if (s.loop_count != 0 && s.plays_done >= s.loop_count) {
                    s.status = SMP_DONE;
                    ramp_last(i);
                    break;
                }
                // The overshoot is kept rather than reset, so loops stay in time: past 100 frames,
                // position 100.5 goes on at 0.5.
                s.position -= source_frames << 16;
                frame = s.position >> 16;
                // A step longer than the whole sound can still be past the end after the wrap: one
                // frame at step 2 goes from 2 to 1, and is then set to 0.
                if (frame >= source_frames) {
                    s.position = 0;
                    frame = 0;
                }
                next = frame + 1;
            }
            if (next >= source_frames) {
                // The last frame leads into the first again when another play follows.
                const bool again = s.loop_count == 0 || s.plays_done + 1 < s.loop_count;
                next = again ? 0 : frame;
            }
        }
        int32_t l0 = 0, r0 = 0, l1 = 0, r1 = 0;
        read_frame(data, s.type, frame, l0, r0);
        read_frame(data, s.type, next, l1, r1);
        const int32_t frac = static_cast<int32_t>(s.position & 0xFFFF);
        // Blends towards the next frame: 100 and 200 with a fraction of 32768 give 150. The
        // product needs 64 bits, since a difference of up to 65535 times the fraction doesn't fit
        // in 32.
        const int32_t l = l0 + static_cast<int32_t>((static_cast<int64_t>(l1 - l0) * frac) >> 16);
        const int32_t r = r0 + static_cast<int32_t>((static_cast<int64_t>(r1 - r0) * frac) >> 16);
        if (channels == 2) {
            // Volume, gain and pan are divided out in a single step, so rounding happens once:
            // 16000 at volume 64, full gain and centre pan gives 8062. The mono branch doesn't use
            // pan.
            acc[2 * i] += static_cast<int32_t>(l * level * left_gain / (int64_t{127} * 65535 * 64));
            acc[2 * i + 1] += static_cast<int32_t>(r * level * right_gain / (int64_t{127} * 65535 * 64));
        } else {
            acc[i] += static_cast<int32_t>((l + r) / 2 * level / (int64_t{127} * 65535));
        }
        s.position += step;
    }
    // Catches a stream that passes its marked end exactly with the block, so it is done now and
    // not one block later. The ramp then begins with the next block; the status test prevents a
    // second one.
    if (s.streaming && s.stream_end && s.status == SMP_PLAYING && (s.position >> 16) >= source_frames) {
        s.status = SMP_DONE;
        ramp_last(frames);
    }
}

// ---------------------------------------------------------------------------------------------
// Null back end

bool NullOutput::wave_out_open(int rate, int bits, int channels) {
    // Formats listed in fail_opens are refused before anything is changed, so a refused open
    // leaves the former state standing.
    for (const Format& f : fail_opens)
        if (f.rate == rate && f.bits == bits && f.channels == channels) return false;
    std::lock_guard<std::mutex> guard(lock_);
    open_ = true;
    tail_read_ = tail_frames_ = 0;
    rate_ = rate;
    bits_ = bits;
    channels_ = channels;
    // Handles allocated before the open are free again afterwards and must be allocated anew.
    for (SampleHandle& s : handles_)
        s = SampleHandle{};
    return true;
}

void NullOutput::wave_out_close() {
    std::lock_guard<std::mutex> guard(lock_);
    open_ = false;
    for (SampleHandle& s : handles_)
        s = SampleHandle{};
}

void NullOutput::refresh_locked(SampleHandle& s) {
    if (s.streaming) {
        // The stream is heard at its rate from the clock; time with nothing queued is silence.
        const uint32_t now = platform::tick_count();
        // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
        // is 32 ms.
        const uint64_t elapsed = static_cast<uint32_t>(now - s.refresh_tick);
        s.refresh_tick = now;
        // Counts in 1/65536 frames and keeps the remainder, so that frequent calls lose no time: 1
        // ms at 22050 Hz is 1445068.8 units, of which 1445068 are taken now and 800 thousandths
        // carried over.
        const uint64_t units = elapsed * static_cast<uint64_t>(s.rate) * 65536 + s.refresh_carry;
        s.refresh_carry = units % 1000;
        const uint64_t advance = units / 1000;
        const uint64_t queued = s.queue.size() / static_cast<size_t>(sample_frame_bytes(s.type));
        const uint64_t limit = queued << 16;
        s.position = std::min(limit, s.position + advance);
        if (s.position >= limit) {
            // Time spent at the queue's end is silence and isn't owed to data that comes later, so
            // the carry goes too.
            s.refresh_carry = 0;
            if (s.stream_end) s.status = SMP_DONE;
        }
        return;
    }
    if (s.loop_count == 0) return; // plays until ended
    const uint64_t once = sample_duration_ms(s.length, s.type, s.rate);
    const uint64_t elapsed = static_cast<uint32_t>(platform::tick_count() - s.start_tick);
    // The plays are counted by time alone: 46 ms with a loop count of 3 is done after 138 ms.
    if (elapsed >= once * static_cast<uint64_t>(s.loop_count)) s.status = SMP_DONE;
}

// ---------------------------------------------------------------------------------------------
// Our mixer on the SDL audio device

MixerOutput::~MixerOutput() {
    // The device has to be closed here, before the members that the callback uses are destroyed.
    wave_out_close();
}

bool MixerOutput::wave_out_open(int rate, int bits, int channels) {
    wave_out_close();
    if (!sdl_audio_started_) {
        // SDL counts starts of a subsystem; sdl_audio_started_ makes sure each one is matched by a
        // single quit.
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            std::snprintf(error_, sizeof error_, "%s", SDL_GetError());
            return false;
        }
        sdl_audio_started_ = true;
    }
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = bits == 8 ? AUDIO_U8 : AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(channels);
    want.samples = 512;
    want.callback = &MixerOutput::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to the device's own format behind our back.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        // The message is copied before the subsystem is shut down, as later SDL calls may replace
        // it.
        std::snprintf(error_, sizeof error_, "%s", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdl_audio_started_ = false;
        return false;
    }
    {
        // SDL opens a device paused, so the callback doesn't run before the handles, the format
        // and the scratch are set up here and the device is released below.
        std::lock_guard<std::mutex> guard(lock_);
        for (SampleHandle& s : handles_)
            s = SampleHandle{};
        open_ = true;
        tail_read_ = tail_frames_ = 0;
        rate_ = rate;
        bits_ = bits;
        channels_ = channels;
        scratch_.assign(static_cast<size_t>(std::max<int>(have.samples, 512)) * channels, 0);
    }
    device_ = device;
    if (!start_paused) SDL_PauseAudioDevice(device_, 0);
    return true;
}

// Begins playback after an open with start_paused set; without a device it does nothing.
void MixerOutput::resume() {
    if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
}

void MixerOutput::wave_out_close() {
    if (device_ != 0) {
        // Closed without holding lock_: closing waits for a running callback, which itself needs
        // the lock, so holding it here could block both for good.
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        open_ = false;
        for (SampleHandle& s : handles_)
            s = SampleHandle{};
    }
    if (sdl_audio_started_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdl_audio_started_ = false;
    }
}

// Runs on SDL's audio thread and holds lock_ for the whole request, so no setting changes halfway
// through a buffer.
void MixerOutput::callback(void* userdata, uint8_t* stream, int len) {
    auto* self = static_cast<MixerOutput*>(userdata);
    std::lock_guard<std::mutex> guard(self->lock_);
    const int channels = self->channels_ > 0 ? self->channels_ : 1;
    const int bytes_per_sample = self->bits_ == 8 ? 1 : 2;
    // A request of 2048 bytes in 16-bit stereo is 512 frames.
    const int frames = len / (channels * bytes_per_sample);
    // The scratch was sized when the device opened; a larger request is mixed piece by piece.
    const int room = static_cast<int>(self->scratch_.size()) / channels;
    int done = 0;
    while (room > 0 && done < frames) {
        const int n = std::min(room, frames - done);
        self->mix_locked(self->scratch_.data(), n, channels);
        const size_t samples = static_cast<size_t>(n) * channels;
        uint8_t* to = stream + static_cast<size_t>(done) * channels * bytes_per_sample;
        // In 8 bits, 200 becomes 129, -200 becomes 127 and 0 becomes 128; the limit of 127 keeps
        // the loudest values from wrapping past 255.
        if (bytes_per_sample == 2) {
            std::memcpy(to, self->scratch_.data(), samples * 2);
        } else {
            // Rounded to the nearest 8-bit step (flooring would add half a step below zero).
            for (size_t i = 0; i < samples; ++i)
                to[i] = static_cast<uint8_t>(std::min(127, (self->scratch_[i] + 128) >> 8) + 128);
        }
        done += n;
    }
    // SDL expects the whole buffer to be filled, so what wasn't mixed becomes silence, which is
    // 128 in unsigned 8-bit and 0 in 16-bit.
    const size_t written = static_cast<size_t>(done) * channels * bytes_per_sample;
    if (written < static_cast<size_t>(len))
        std::memset(stream + written, bytes_per_sample == 1 ? 128 : 0, len - written);
}

} // namespace sound
