// The kit's music: the tracks "music\track01.wav" to "music\track21.wav" that the music director's
// lists name, each half a minute of a tune of its own (a melody over a bass line, with a soft pluck
// envelope on every note), 16-bit mono at the lowest rate a track may have (4,000 Hz: the tunes
// stay below 1,500 Hz) so that 21 half minutes stay small. Long tracks make the director's pause
// at a track's end (it looks every half second) rare. Every voice goes on in phase from note to
// note, and each melody note fades in and out over 10 ms, so notes join without a step.
// And the films' sound: a pulse under the intro and a slower chime under the credits.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tools/mkdata/kit.h"
#include "world/music_files.h"

namespace mkdata {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr int NOTES = KIT_MUSIC_SECONDS * 1000 / KIT_MUSIC_NOTE_MS;

double note_hz(int semitones_from_a) {
    return 220.0 * std::pow(2.0, semitones_from_a / 12.0);
}

// A pentatonic scale from A, two octaves.
constexpr int SCALE[10] = {0, 2, 4, 7, 9, 12, 14, 16, 19, 21};

} // namespace

std::vector<int16_t> kit_music_samples(int track) {
    // Each track walks the scale by its own steps, over one of four bass notes that moves every
    // eight notes (root, fourth, fifth, root), so every tune is told apart by ear.
    const int step_a = 1 + track % 3;
    const int step_b = 2 + (track * 7) % 4;
    const int bass = (track % 4 == 0) ? -12 : (track % 4 == 1) ? -7 : (track % 4 == 2) ? -5 : -9;
    constexpr int BASS_MOVES[4] = {0, 5, 7, 0};
    const int frames_per_note = KIT_MUSIC_RATE * KIT_MUSIC_NOTE_MS / 1000;
    const int total = frames_per_note * NOTES;
    const double fade = 0.01 * KIT_MUSIC_RATE; // frames of a note's fade in and out
    std::vector<int16_t> out;
    out.reserve(static_cast<size_t>(total));
    int degree = track % 5;
    // The phases run on from note to note.
    double melody_phase = 0, low_phase = 0;
    for (int n = 0; n < NOTES; ++n) {
        const double melody = note_hz(SCALE[degree]);
        const double low = note_hz(bass + BASS_MOVES[(n / 8) % 4]);
        for (int i = 0; i < frames_per_note; ++i) {
            const double t = static_cast<double>(i) / KIT_MUSIC_RATE;
            const double pluck = std::min({1.0, i / fade, (frames_per_note - i) / fade}) * std::exp(-t * 5.0);
            const double s = 0.42 * pluck * (std::sin(melody_phase) + 0.25 * std::sin(2 * melody_phase)) +
                             0.15 * std::sin(low_phase);
            melody_phase = std::fmod(melody_phase + 2 * PI * melody / KIT_MUSIC_RATE, 2 * PI);
            low_phase = std::fmod(low_phase + 2 * PI * low / KIT_MUSIC_RATE, 2 * PI);
            // The track fades in and out over its first and last 20 ms.
            const int at = n * frames_per_note + i;
            const double edge = std::min({1.0, at / (0.02 * KIT_MUSIC_RATE), (total - at) / (0.02 * KIT_MUSIC_RATE)});
            out.push_back(static_cast<int16_t>(std::lround(std::clamp(s * edge, -1.0, 1.0) * 32000.0)));
        }
        degree = (degree + ((n % 2) ? step_b : step_a)) % 10;
    }
    return out;
}

std::vector<uint8_t> kit_music_track(int track) {
    return encode_wav(KIT_MUSIC_RATE, 1, kit_music_samples(track));
}

bool write_music_data() {
    bool ok = true;
    for (int track = 1; track <= MUSIC_TRACK_COUNT; ++track)
        ok = write_data_file(music_track_path(track), kit_music_track(track)) && ok;
    return ok;
}

std::vector<std::vector<uint8_t>> kit_film_sound(int frames, int frame_ms, int rate, bool slow) {
    // 8-bit unsigned mono, one chunk per frame; the sound repeats with the film.
    const int per_frame = rate * frame_ms / 1000;
    const int total = per_frame * frames;
    std::vector<std::vector<uint8_t>> chunks(static_cast<size_t>(frames));
    const double beat = slow ? 0.8 : 0.4; // seconds between pulses
    for (int i = 0; i < total; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double in_beat = std::fmod(t, beat);
        const int pulse = static_cast<int>(t / beat);
        const double hz = slow ? note_hz(SCALE[(pulse * 3) % 10]) : note_hz(SCALE[pulse % 2 ? 3 : 0] - 12);
        const double envelope = std::min(1.0, in_beat / 0.005) * std::exp(-in_beat * (slow ? 4.0 : 9.0));
        const double drone = 0.15 * std::sin(2 * PI * note_hz(-12) * t);
        // Ends where it began, so the loop has no click.
        const double edge = std::min({1.0, i / (0.01 * rate), (total - i) / (0.01 * rate)});
        const double s = (0.5 * envelope * std::sin(2 * PI * hz * t) + drone) * edge;
        chunks[static_cast<size_t>(i / per_frame)].push_back(
            static_cast<uint8_t>(std::clamp<long>(128 + std::lround(s * 120.0), 1, 255)));
    }
    return chunks;
}

} // namespace mkdata
