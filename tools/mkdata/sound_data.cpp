// The kit's sound effects: the 51 bank tables and the 89 samples they and the sound system name,
// synthesised here (clicks, tones, chirps and noise bursts), each race's sounds pitched apart.
// Every sample is short (at most about 0.6 s at 22,050 Hz or 1 s at 11,025 Hz), so the largest
// bank with its spare entries and every sound loaded on demand stay far inside the game's heap.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/mkdata/kit.h"
#include "world/sound_files.h"

namespace mkdata {

namespace {

enum class Wave { click, tone, chirp, noise, hum, steps, silence };

struct Voice {
    Wave wave;
    int ms;
    double freq;     // Hz (the start frequency of a chirp)
    double freq_end; // a chirp's end frequency
    int rate = 22050;
};

// A little noise generator of our own, so the kit is the same on every machine.
struct Noise {
    uint32_t state;
    double next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
    }
};

std::vector<uint8_t> synthesise(const Voice& v, uint32_t seed) {
    const int frames = std::max(1, v.rate * v.ms / 1000);
    std::vector<uint8_t> pcm(static_cast<size_t>(frames), 128);
    Noise noise{seed * 2654435761u + 1};
    const double pi = 3.14159265358979323846;
    double phase = 0;
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / v.rate;
        const double along = static_cast<double>(i) / frames;
        // Short attack, then a decay to silence at the end.
        const double attack = std::min(1.0, t / 0.004);
        double envelope = attack * (1.0 - along);
        double s = 0;
        switch (v.wave) {
        case Wave::silence:
            s = 0;
            break;
        case Wave::click:
            envelope = std::exp(-t * 300.0);
            s = 0.6 * std::sin(2 * pi * v.freq * t) + 0.4 * noise.next();
            break;
        case Wave::tone:
            s = std::sin(2 * pi * v.freq * t) + 0.3 * std::sin(4 * pi * v.freq * t);
            break;
        case Wave::chirp: {
            const double f = v.freq + (v.freq_end - v.freq) * along;
            phase += 2 * pi * f / v.rate;
            s = std::sin(phase);
            break;
        }
        case Wave::noise:
            envelope = attack * std::exp(-along * 4.0);
            s = noise.next() * (0.7 + 0.3 * std::sin(2 * pi * v.freq * t));
            break;
        case Wave::hum:
            s = 0.7 * std::sin(2 * pi * v.freq * t) + 0.3 * noise.next();
            break;
        case Wave::steps: {
            // Footfalls every 120 ms.
            const double in_step = std::fmod(t, 0.12);
            envelope = std::exp(-in_step * 80.0);
            s = noise.next() * 0.8 + 0.2 * std::sin(2 * pi * v.freq * t);
            break;
        }
        }
        const double value = std::clamp(s * envelope * 0.8, -1.0, 1.0);
        pcm[static_cast<size_t>(i)] = static_cast<uint8_t>(std::lround(128.0 + value * 127.0));
    }
    return pcm;
}

// The voice of sound id `id`; `pitch` spreads the races apart.
Voice voice_of(int id) {
    auto slot_pitch = [](int slot) { return 1.0 + 0.12 * slot; };
    if (id >= 5 && id <= 18) {
        const int s = (id - 5) / 2;
        const bool larger = (id - 5) % 2 == 0;
        return {Wave::hum, larger ? 450 : 300, (larger ? 70.0 : 120.0) * slot_pitch(s), 0};
    }
    if (id >= 19 && id <= 32) {
        const int s = (id - 19) / 2;
        const bool larger = (id - 19) % 2 == 0;
        return {Wave::noise, larger ? 600 : 400, 30.0 * slot_pitch(s), 0};
    }
    if (id >= 33 && id <= 46) {
        const int s = (id - 33) / 2;
        if ((id - 33) % 2 == 0) return {Wave::chirp, 300, 300.0 * slot_pitch(s), 1200.0 * slot_pitch(s)};
        return {Wave::tone, 280, 900.0 * slot_pitch(s), 0};
    }
    if (id >= 48 && id <= 61) {
        const int s = (id - 48) / 2;
        const bool vehicle = (id - 48) % 2 == 0;
        return {Wave::hum, 350, (vehicle ? 55.0 : 160.0) * slot_pitch(s), 0};
    }
    switch (id) {
    case 1:
        return {Wave::click, 30, 2000, 0};
    case 2:
        return {Wave::silence, 20, 0, 0};
    case 3:
        return {Wave::tone, 70, 880, 0};
    case 4:
        return {Wave::click, 25, 1200, 0};
    case 47:
        return {Wave::chirp, 220, 660, 1320};
    case 62:
        return {Wave::steps, 360, 200, 0};
    case 63:
        return {Wave::steps, 360, 320, 0};
    case 64:
        return {Wave::steps, 360, 140, 0};
    case 65:
        return {Wave::steps, 360, 500, 0};
    case 66:
        return {Wave::noise, 300, 60, 0};
    case 67:
        return {Wave::noise, 250, 180, 0};
    case 68:
        return {Wave::noise, 150, 400, 0};
    case 69:
        return {Wave::chirp, 300, 1500, 400};
    case 70:
        return {Wave::chirp, 450, 900, 150};
    case 71:
        return {Wave::chirp, 250, 1800, 700};
    case 72:
        return {Wave::tone, 300, 1400, 0};
    case 73:
        return {Wave::noise, 500, 25, 0};
    case 74:
        return {Wave::noise, 300, 90, 0};
    case 75:
        return {Wave::noise, 400, 140, 0};
    case 76:
        return {Wave::noise, 550, 40, 0};
    case 77:
        return {Wave::noise, 500, 12, 0};
    case 78:
        return {Wave::chirp, 500, 800, 80};
    case 79:
        return {Wave::tone, 120, 440, 0};
    case 80:
        return {Wave::click, 60, 600, 0};
    case 81:
        return {Wave::click, 40, 1600, 0};
    case 82:
        return {Wave::chirp, 260, 440, 880};
    case 83:
        return {Wave::click, 35, 900, 0};
    case 84:
        return {Wave::chirp, 300, 520, 1040};
    case 85:
        return {Wave::chirp, 300, 660, 990};
    case 86:
        return {Wave::chirp, 300, 780, 1560};
    case 87:
        return {Wave::noise, 500, 50, 0, 11025};
    case 88:
        return {Wave::chirp, 600, 200, 1600, 11025};
    case 89:
        return {Wave::noise, 1000, 8, 0, 11025};
    default:
        return {Wave::silence, 10, 0, 0};
    }
}

} // namespace

std::vector<uint8_t> kit_sound_sample(int id) {
    const Voice v = voice_of(id);
    RixSampleHeader h;
    if (id >= 62 && id <= 65) {
        // Footfalls vary a little from one step to the next: a random rate around the usual one.
        h.rate = -1;
        h.rate_low = 20000;
        h.rate_high = 24000;
    } else {
        h.rate = v.rate;
    }
    h.loop_count = 1;
    h.volume_adjust = 0;
    return encode_sample_file(h, synthesise(v, static_cast<uint32_t>(id)));
}

std::string kit_sound_bank_path(int bank) {
    return "sounds\\bnk\\" + std::to_string(bank) + ".bnk";
}

std::string kit_sound_sample_path(int id) {
    return "sounds\\bnk\\" + std::to_string(id) + ".rix";
}

bool write_sound_data() {
    bool ok = true;
    for (int bank = 1; bank <= SOUND_BANK_COUNT; ++bank) {
        const std::vector<int32_t> ids = bank_plan(bank);
        ok = write_data_file(kit_sound_bank_path(bank), encode_bank_file(ids)) && ok;
    }
    for (int id = 1; id < SOUND_ID_COUNT; ++id)
        ok = write_data_file(kit_sound_sample_path(id), kit_sound_sample(id)) && ok;
    return ok;
}

} // namespace mkdata
