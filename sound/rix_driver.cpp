// The library's driver layer: opens the digital output (our mixer, or the null output), takes the
// sample handles and plays bank samples on them with the library's volume rule.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/platform.h"
#include "sound/rix.h"
#include "world/random.h"

namespace {

// The output RixOpen made when no test gave one; kept until the next open picks again.
std::unique_ptr<sound::AudioOutput> owned_output;

sound::AudioOutput* choose_output() {
    if (rix_output_override) return rix_output_override;
    const bool null_output =
        platform::headless_requested() ||
        (platform::platform_ready() && platform::current_backend() == platform::BackendKind::headless);
    if (null_output)
        owned_output = std::make_unique<sound::NullOutput>();
    else
        owned_output = std::make_unique<sound::MixerOutput>();
    return owned_output.get();
}

int32_t format_type(int32_t format) {
    switch (format) {
    case 6:
        return 1;
    case 9:
        return 2;
    case 10:
        return 3;
    default:
        return 0;
    }
}

// The output volume of a request: the request capped at 100, moved by the master volume and by
// the sample's own adjustment, never below 10.
int32_t output_volume(int32_t volume, int32_t adjust) {
    if (volume == -1 || volume > 100) volume = 100;
    // Wide: whatever the request, the master volume and the adjustment, the sum cannot overflow.
    const int64_t v = int64_t{volume} - (100 - int64_t{rix.master_volume}) + adjust;
    return static_cast<int32_t>(std::clamp<int64_t>(v, 10, 127));
}

int32_t status(int index) {
    return rix.output ? rix.output->sample_status(rix.handles[index]) : sound::SMP_DONE;
}

// The handle that plays sample n now, else the first that last played it; -1 when none.
int find_handle(int32_t sample) {
    int first = -1;
    for (int i = 0; i < rix.handle_count; ++i) {
        if (rix.handle_sample[i] != sample) continue;
        if (status(i) != sound::SMP_DONE) return i;
        if (first < 0) first = i;
    }
    return first;
}

} // namespace

int32_t _rixDrvRandomRate(int32_t high, int32_t low) {
    // The display generator: a sound never moves the game's counted random numbers. The span is
    // computed wide: a damaged header's bounds may lie a whole int32 apart, and a high bound below
    // the low one is an empty range, which gives the low bound.
    const int64_t wide = static_cast<int64_t>(high) - static_cast<int64_t>(low);
    const int32_t span = wide > 1 ? static_cast<int32_t>(std::min<int64_t>(wide, INT32_MAX)) : 1;
    return low + display_random_range(0, 32767) % span;
}

int32_t _rixDrvOpen() {
    const int32_t before = rix.devices;
    rix.output = choose_output();
    rix.output->startup();
    rix.handle_count = 0;
    rix.stream_handle = -1;
    rix.cached_handle = -1;
    if (RixDeviceEnabled(RIX_DEVICE_DIGITAL)) {
        struct Try {
            int rate, bits, channels;
        };
        const Try asked{rix.output_rate, _rixFormatHas(RIX_FORMAT_8BIT) ? 8 : 16,
                        _rixFormatHas(RIX_FORMAT_STEREO) ? 2 : 1};
        const Try fallbacks[] = {asked, {22050, 8, 2}, {11025, 8, 2}, {22050, 8, 1}};
        const Try* opened = nullptr;
        for (const Try& t : fallbacks)
            if (rix.output->wave_out_open(t.rate, t.bits, t.channels)) {
                opened = &t;
                break;
            }
        if (!opened) {
            RixToggleDevice(RIX_DEVICE_DIGITAL);
        } else {
            rix.output_rate = opened->rate;
            rix.sample_format = opened->bits == 8 ? (opened->channels == 2 ? 9 : 5) : (opened->channels == 2 ? 10 : 6);
        }
    }
    if (RixDeviceEnabled(RIX_DEVICE_DIGITAL)) {
        const int wanted = _rixClamp(rix.sample_handles, 0, RIX_MAX_SAMPLE_HANDLES);
        for (int i = 0; i < wanted; ++i) {
            const int h = rix.output->allocate_sample_handle();
            if (h < 0) {
                RixToggleDevice(RIX_DEVICE_DIGITAL);
                break;
            }
            rix.handles[rix.handle_count] = h;
            rix.handle_sample[rix.handle_count] = -1;
            ++rix.handle_count;
        }
    }
    // The stream timer runs whatever the devices; the pump's music step delivers it.
    rix.timer_on = 1;
    rix.timer_due = platform::tick_count() + RIX_STREAM_TIMER_MS;
    if (RixDeviceEnabled(RIX_DEVICE_DIGITAL)) {
        const uint32_t size = rix.stream_buffer_size > 0 ? static_cast<uint32_t>(rix.stream_buffer_size) : 1;
        rix.stream_buffer_bytes = size;
        rix.stream_buffers[0] = static_cast<uint8_t*>(_rixAlloc(size));
        rix.stream_buffers[1] = static_cast<uint8_t*>(_rixAlloc(size));
        if (!rix.stream_buffers[0] || !rix.stream_buffers[1]) RixToggleDevice(RIX_DEVICE_DIGITAL);
    }
    if (RixDeviceEnabled(RIX_DEVICE_DIGITAL)) {
        rix.stream_handle = rix.output->allocate_sample_handle();
        if (rix.stream_handle < 0) RixToggleDevice(RIX_DEVICE_DIGITAL);
    }
    if (RixDeviceEnabled(RIX_DEVICE_DIGITAL)) {
        rix.output->init_sample(rix.stream_handle);
        const int32_t type = format_type(rix.sample_format);
        rix.output->set_sample_type(rix.stream_handle, type, type == 1 || type == 3 ? 1 : 0);
        rix.output->set_sample_playback_rate(rix.stream_handle, rix.output_rate);
    }
    if (RixDeviceEnabled(RIX_DEVICE_MIDI)) RixToggleDevice(RIX_DEVICE_MIDI);
    // The CD device is the music tracks' device (the game itself leaves it to the music director).
    rix.cd_device = 0;
    if (RixDeviceEnabled(RIX_DEVICE_CD)) {
        rix.cd_device = _rixCdOpen();
        if (rix.cd_device == 0) RixToggleDevice(RIX_DEVICE_CD);
    }
    if (!RixDeviceEnabled(RIX_DEVICE_DIGITAL)) {
        // Whatever was taken goes back at once; a closed output plays nothing.
        for (uint8_t*& b : rix.stream_buffers)
            if (b) b = static_cast<uint8_t*>(_rixFree(b));
        rix.handle_count = 0;
        rix.stream_handle = -1;
        rix.output->wave_out_close();
    }
    return (before & rix.devices) != 0;
}

int32_t _rixDrvClose() {
    if (RixDeviceEnabled(RIX_DEVICE_CD) && rix.cd_device != 0) _rixCdClose(rix.cd_device);
    rix.cd_device = 0;
    if (rix.stream_file) {
        std::fclose(rix.stream_file);
        rix.stream_file = nullptr;
    }
    rix.timer_on = 0;
    if (rix.output) {
        for (int i = 0; i < rix.handle_count; ++i)
            rix.output->end_sample(rix.handles[i]);
        if (rix.stream_handle >= 0) {
            rix.output->end_sample(rix.stream_handle);
            rix.output->release_sample_handle(rix.stream_handle);
        }
        rix.output->shutdown();
    }
    for (uint8_t*& b : rix.stream_buffers)
        if (b) b = static_cast<uint8_t*>(_rixFree(b));
    rix.stream_buffers[0] = rix.stream_buffers[1] = nullptr;
    rix.handle_count = 0;
    rix.stream_handle = -1;
    rix.cached_handle = -1;
    return 1;
}

void _rixDrvEndSamplesIn(const uint8_t* begin, uint32_t size) {
    if (rix.output) rix.output->end_samples_in(begin, size);
}

int32_t _rixDrvPlaySample(int32_t sample, int32_t volume, int32_t pan) {
    RixBankEntry* e = _rixFindSample(sample);
    if (!e || !rix.output) return 0;
    int32_t rate = e->header.rate;
    if (rate == -1) rate = _rixDrvRandomRate(e->header.rate_high, e->header.rate_low);
    if (pan == -1) pan = 64;
    const int32_t out_volume = output_volume(volume, e->header.volume_adjust);
    int chosen = -1;
    for (int i = 0; i < rix.handle_count; ++i)
        if (status(i) == sound::SMP_DONE) {
            chosen = i;
            break;
        }
    if (chosen < 0) return 0;
    for (int i = 0; i < rix.handle_count; ++i)
        if (status(i) == sound::SMP_DONE) rix.handle_sample[i] = -1;
    const int h = rix.handles[chosen];
    sound::AudioOutput& out = *rix.output;
    out.init_sample(h);
    out.set_sample_type(h, 0, 0);
    out.set_sample_address(h, e->data + SOUND_SAMPLE_HEADER_SIZE, e->size - SOUND_SAMPLE_HEADER_SIZE);
    out.set_sample_playback_rate(h, rate);
    out.set_sample_volume(h, out_volume);
    out.set_sample_pan(h, pan);
    out.set_sample_loop_count(h, e->header.loop_count);
    out.set_sample_id(h, sample);
    rix.handle_sample[chosen] = sample;
    out.start_sample(h);
    return 1;
}

int32_t _rixDrvStopSample(int32_t sample) {
    const int i = find_handle(sample);
    if (i < 0 || status(i) == sound::SMP_DONE) return 0;
    rix.output->end_sample(rix.handles[i]);
    return 1;
}

int32_t _rixDrvSamplePlaying(int32_t sample) {
    const int i = find_handle(sample);
    return i >= 0 && status(i) != sound::SMP_DONE;
}

int32_t _rixDrvSetSampleVolumePan(int32_t sample, int32_t volume, int32_t pan) {
    if (rix.cached_handle < 0 || rix.cached_handle >= rix.handle_count ||
        rix.handle_sample[rix.cached_handle] != sample) {
        const int i = find_handle(sample);
        if (i < 0) return 0;
        rix.cached_handle = i;
    }
    const int i = rix.cached_handle;
    int32_t out_volume = 0;
    if (volume != -1) {
        out_volume = (volume > 100 ? 100 : volume) + rix.master_volume - 100;
        if (out_volume < 10) out_volume = 10;
    }
    if (status(i) == sound::SMP_DONE) return 0;
    if (pan != -1) rix.output->set_sample_pan(rix.handles[i], pan);
    if (volume != -1) rix.output->set_sample_volume(rix.handles[i], out_volume);
    return 1;
}

// --- Public sample operations ---------------------------------------------------------------------

int32_t RixPlaySample(int32_t sample, int32_t volume, int32_t pan) {
    if (!_rixAvailable(RIX_DEVICE_DIGITAL)) return 0;
    if (volume != -1) volume = _rixClamp(volume, 0, 127);
    if (pan != -1) pan = _rixClamp(pan, 0, 127);
    _rixClearError();
    return _rixDrvPlaySample(sample, volume, pan);
}

int32_t RixStopSample(int32_t sample) {
    if (!_rixAvailable(RIX_DEVICE_DIGITAL)) return 0;
    return _rixDrvStopSample(sample);
}

int32_t RixSetSampleVolumePan(int32_t sample, int32_t volume, int32_t pan) {
    if (!_rixAvailable(RIX_DEVICE_DIGITAL)) return 0;
    volume = _rixClamp(volume, -1, 127);
    pan = _rixClamp(pan, -1, 127);
    _rixClearError();
    return _rixDrvSetSampleVolumePan(sample, volume, pan);
}

int32_t RixSamplePlaying(int32_t sample) {
    if (!_rixAvailable(RIX_DEVICE_DIGITAL)) return 0;
    _rixClearError();
    return _rixDrvSamplePlaying(sample);
}
