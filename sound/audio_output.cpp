#include "sound/audio_output.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace sound {

namespace {

int bytes_per_frame(int type) {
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

// One source frame as signed 16-bit left and right.
void read_frame(const SampleHandle& s, uint32_t frame, int32_t& left, int32_t& right) {
    const uint8_t* p = s.data + static_cast<size_t>(frame) * bytes_per_frame(s.type);
    switch (s.type) {
    case 1:
        left = right = static_cast<int16_t>(p[0] | (p[1] << 8));
        break;
    case 2:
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

uint32_t sample_duration_ms(uint32_t length, int type, int rate) {
    if (rate <= 0) return 0;
    const uint64_t frames = length / static_cast<uint32_t>(bytes_per_frame(type));
    return static_cast<uint32_t>((frames * 1000 + static_cast<uint64_t>(rate) - 1) / static_cast<uint64_t>(rate));
}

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

void AudioOutput::release_sample_handle(int h) {
    std::lock_guard<std::mutex> guard(lock_);
    if (valid(h)) handles_[h] = SampleHandle{};
}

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

void AudioOutput::set_sample_address(int h, const uint8_t* data, uint32_t length) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!valid(h)) return;
    handles_[h].data = data;
    handles_[h].length = data ? length : 0;
    handles_[h].position = 0;
    handles_[h].plays_done = 0;
}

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
    s.status = s.data && s.length >= static_cast<uint32_t>(bytes_per_frame(s.type)) ? SMP_PLAYING : SMP_DONE;
    starts_.push_back({s.sample_id, s.volume, s.pan, s.rate, s.loop_count, s.length, s.start_tick});
}

void AudioOutput::end_sample(int h) {
    std::lock_guard<std::mutex> guard(lock_);
    if (valid(h)) handles_[h].status = SMP_DONE;
}

int AudioOutput::sample_status(int h) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!valid(h)) return SMP_DONE;
    if (handles_[h].status == SMP_PLAYING) refresh_locked(handles_[h]);
    return handles_[h].status;
}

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

std::vector<SampleStart> AudioOutput::starts() const {
    std::lock_guard<std::mutex> guard(lock_);
    return starts_;
}

void AudioOutput::clear_starts() {
    std::lock_guard<std::mutex> guard(lock_);
    starts_.clear();
}

void AudioOutput::mix_locked(int16_t* out, int frames, int channels) {
    std::vector<int32_t> acc(static_cast<size_t>(frames) * channels, 0);
    const int out_rate = rate_ > 0 ? rate_ : 22050;
    for (SampleHandle& s : handles_) {
        if (!s.allocated || s.status != SMP_PLAYING || !s.data) continue;
        const uint32_t source_frames = s.length / static_cast<uint32_t>(bytes_per_frame(s.type));
        if (source_frames == 0) {
            s.status = SMP_DONE;
            continue;
        }
        // Nearest-frame resampling: the source advances rate / output rate frames per output frame.
        const uint64_t step = (static_cast<uint64_t>(s.rate) << 16) / static_cast<uint64_t>(out_rate);
        const int32_t left_gain = s.pan <= 64 ? 64 : (127 - s.pan) * 64 / 63;
        const int32_t right_gain = s.pan >= 64 ? 64 : s.pan;
        for (int i = 0; i < frames; ++i) {
            uint64_t frame = s.position >> 16;
            if (frame >= source_frames) {
                ++s.plays_done;
                if (s.loop_count != 0 && s.plays_done >= s.loop_count) {
                    s.status = SMP_DONE;
                    break;
                }
                s.position -= static_cast<uint64_t>(source_frames) << 16;
                frame = s.position >> 16;
                if (frame >= source_frames) {
                    s.position = 0;
                    frame = 0;
                }
            }
            int32_t l = 0, r = 0;
            read_frame(s, static_cast<uint32_t>(frame), l, r);
            if (channels == 2) {
                acc[2 * i] += l * s.volume * left_gain / (127 * 64);
                acc[2 * i + 1] += r * s.volume * right_gain / (127 * 64);
            } else {
                acc[i] += (l + r) / 2 * s.volume / 127;
            }
            s.position += step;
        }
    }
    for (size_t i = 0; i < acc.size(); ++i)
        out[i] = static_cast<int16_t>(std::clamp(acc[i], -32768, 32767));
}

// ---------------------------------------------------------------------------------------------
// Null back end

bool NullOutput::wave_out_open(int rate, int bits, int channels) {
    for (const Format& f : fail_opens)
        if (f.rate == rate && f.bits == bits && f.channels == channels) return false;
    std::lock_guard<std::mutex> guard(lock_);
    open_ = true;
    rate_ = rate;
    bits_ = bits;
    channels_ = channels;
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
    if (s.loop_count == 0) return; // plays until ended
    const uint64_t once = sample_duration_ms(s.length, s.type, s.rate);
    const uint64_t elapsed = static_cast<uint32_t>(platform::tick_count() - s.start_tick);
    if (elapsed >= once * static_cast<uint64_t>(s.loop_count)) s.status = SMP_DONE;
}

// ---------------------------------------------------------------------------------------------
// Our mixer on the SDL audio device

MixerOutput::~MixerOutput() {
    wave_out_close();
}

bool MixerOutput::wave_out_open(int rate, int bits, int channels) {
    wave_out_close();
    if (!sdl_audio_started_) {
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
        std::snprintf(error_, sizeof error_, "%s", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdl_audio_started_ = false;
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (SampleHandle& s : handles_)
            s = SampleHandle{};
        open_ = true;
        rate_ = rate;
        bits_ = bits;
        channels_ = channels;
    }
    device_ = device;
    if (!start_paused) SDL_PauseAudioDevice(device_, 0);
    return true;
}

void MixerOutput::resume() {
    if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
}

void MixerOutput::wave_out_close() {
    if (device_ != 0) {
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

void MixerOutput::callback(void* userdata, uint8_t* stream, int len) {
    auto* self = static_cast<MixerOutput*>(userdata);
    std::lock_guard<std::mutex> guard(self->lock_);
    const int channels = self->channels_ > 0 ? self->channels_ : 1;
    const int bytes_per_sample = self->bits_ == 8 ? 1 : 2;
    const int frames = len / (channels * bytes_per_sample);
    self->scratch_.resize(static_cast<size_t>(frames) * channels);
    self->mix_locked(self->scratch_.data(), frames, channels);
    if (bytes_per_sample == 2) {
        std::memcpy(stream, self->scratch_.data(), static_cast<size_t>(frames) * channels * 2);
    } else {
        for (size_t i = 0; i < self->scratch_.size(); ++i)
            stream[i] = static_cast<uint8_t>((self->scratch_[i] >> 8) + 128);
    }
    const size_t written = static_cast<size_t>(frames) * channels * bytes_per_sample;
    if (written < static_cast<size_t>(len))
        std::memset(stream + written, bytes_per_sample == 1 ? 128 : 0, len - written);
}

} // namespace sound
