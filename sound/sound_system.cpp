#include "sound/sound_system.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/platform.h"
#include "shell/diagnostics.h"
#include "shell/game_state.h"
#include "shell/pump.h"
#include "sound/rix.h"
#include "world/sound_files.h"

namespace {

void log_line(const char* text) {
    stream_printf(main_log, "%s", text);
    if (main_log) main_log->flush();
}

bool sound_off() {
    return (game_state.flags & GF_NO_SOUND) != 0;
}

void silence_voice(int v) {
    sound_voices[v].playing = 0;
    sound_playing_mask &= ~(1 << v);
}

// The loop of a wait: one pump step, then a short sleep instead of spinning, so that the clock
// (the virtual one of the headless back end too) moves on while the sound plays.
void wait_step() {
    yield_and_animate();
    if (busy_latch)
        platform::sleep_ms(10);
    else
        platform::wait_for_event(10);
}

} // namespace

const SoundEntry& sound_table_entry(int id) {
    static const std::vector<SoundEntry> table = [] {
        std::vector<SoundEntry> t(SOUND_ID_COUNT);
        for (int bank = 1; bank <= SOUND_BANK_COUNT; ++bank)
            for (int32_t s : bank_plan(bank)) {
                SoundEntry& e = t[static_cast<size_t>(s)];
                if (e.count < 21) e.banks[e.count++] = bank;
            }
        for (SoundEntry& e : t) {
            std::fill(e.banks + e.count, e.banks + 21, -1);
            // A sound in no bank plays from whatever bank is loaded, loaded on demand.
            if (e.count == 0) e.count = -1;
        }
        // Sound 0 is none: one bank, numbered -1, so nothing ever switches for it.
        t[0].count = 1;
        t[0].banks[0] = -1;
        return t;
    }();
    return table[static_cast<size_t>(std::clamp(id, 0, SOUND_ID_COUNT - 1))];
}

int race_pair_bank(int a, int b) {
    if (a < 0 || a > 6 || b < 0 || b > 6 || a == b) return -1;
    return slot_pair_bank(race_sound_slot[a], race_sound_slot[b]);
}

void sound_system_reset() {
    for (SoundVoice& v : sound_voices)
        v = SoundVoice{};
    sound_playing_mask = 0;
    last_sound_voice = -1;
    current_bank = -1;
    preferred_bank = -1;
}

void probe_direct_sound() {
    // Only the null output and our mixer stand behind the library: the mixer's device is tried by
    // the library's own open, which falls back through its formats and switches the digital
    // device off when none opens. Here only SDL's audio side is asked whether it can start.
    if (rix_output_override || platform::headless_requested() ||
        (platform::platform_ready() && platform::current_backend() == platform::BackendKind::headless))
        return;
    sound::MixerOutput probe;
    if (!probe.wave_out_open(22050, 8, 2) && !probe.wave_out_open(11025, 8, 2) && !probe.wave_out_open(22050, 8, 1)) {
        stream_printf(main_log, "Cannot use the audio device (%s)\n", probe.open_error());
        log_line("Cannot use DirectSound!\n");
        game_state.flags |= GF_NO_SOUND;
    }
    probe.wave_out_close();
}

void sound_setup_library() {
    RixSetDevices(RIX_DEVICE_DIGITAL);
    RixSetSampleFormat(9);
    RixSetStreamRate(22050);
    RixSetOutputRate(22050);
    RixSetHeapSize(static_cast<int32_t>(SOUND_GAME_HEAP_SIZE));
    RixSetBankPath("sounds\\bnk\\");
    RixSetSampleHandles(SOUND_VOICES);
    RixSetMasterVolume(100);
    if (!RixInstallAlternateFileSystem(_stubReadFile, _stubFileSize))
        log_line("RixInstallAlternateFileSystem failed\n");
    if (!RixInstallAlternateMemoryManager(_stubAlloc, _stubFree)) log_line("RixInstallAlternateMemoryManager failed\n");
    if (!RixOpen()) log_line("RixOpen failed\n");
    if (!RixDeviceEnabled(RIX_DEVICE_DIGITAL)) log_line("Digital sound failed\n");
}

void sound_init() {
    if (sound_off()) return;
    probe_direct_sound();
    if (sound_off()) return;
    sound_system_reset();
    sound_setup_library();
    if (RixLoadBank(1)) {
        current_bank = 1;
    } else {
        sound_close();
        log_line("*** Failed to load sound bank!\n");
        const RixBankFailure& why = RixLastBankFailure();
        report_file_error(why.file.empty() ? "the sound bank" : why.file.c_str(),
                          why.reason.empty() ? "unknown reason" : why.reason.c_str());
        game_state.flags |= GF_NO_SOUND;
    }
}

void sound_close() {
    if (!sound_off()) RixClose();
}

int pick_voice(int) {
    for (int v = 0; v < SOUND_VOICES; ++v)
        if (!sound_voices[v].playing) return v;
    for (int v = 0; v < SOUND_VOICES; ++v)
        if (!RixSamplePlaying(sound_voices[v].id)) {
            silence_voice(v);
            return v;
        }
    // Every voice sounds: the lowest priority gives way (the first of equal ones). Voice 0 when
    // every priority is beyond the scan's start.
    int chosen = 0;
    int lowest = 99999;
    for (int v = 0; v < SOUND_VOICES; ++v)
        if (sound_voices[v].priority < lowest) {
            lowest = sound_voices[v].priority;
            chosen = v;
        }
    if (RixSamplePlaying(sound_voices[chosen].id)) RixStopSample(sound_voices[chosen].id);
    silence_voice(chosen);
    return chosen;
}

int bank_for_sound(int id) {
    const SoundEntry& e = sound_table_entry(id);
    if (preferred_bank < 0) return e.banks[0];
    for (int i = 0; i < e.count; ++i)
        if (e.banks[i] == preferred_bank) return preferred_bank;
    return e.banks[0];
}

void sound_set_bank(int bank) {
    if (sound_off() || !rix.open || bank == current_bank) return;
    sound_stop_all(0, 0, 0);
    if (!RixLoadBank(bank)) {
        report_exception(3251);
        stream_printf(main_log, "Sound bank %d did not load; its sounds load one by one when asked for\n", bank);
    }
    current_bank = bank;
}

void sound_choose_bank(int ground, int attacker_race, int defender_race) {
    const int bank = race_pair_bank(attacker_race, defender_race);
    if (bank < 0) return;
    preferred_bank = ground ? bank + 21 : bank;
}

void sound_effect(int id, int volume, int pan, int cut, int priority) {
    // Nothing plays before the library is opened (or after it is closed): sound_init either
    // opens it or switches sound off.
    if (!(game_state.flags & GF_SOUND_EFFECTS) || sound_off() || !rix.open) return;
    if (id >= SOUND_ID_COUNT) report_exception(3252);
    if (id < 0 || id >= SOUND_ID_COUNT) return;
    guarded(9247, "sound_effect", [&] {
        stop_cut_voices();
        const int v = pick_voice(id);
        sound_voices[v] = {id, 0, priority, cut};
        sound_playing_mask &= ~(1 << v);
        last_sound_voice = v;
        const SoundEntry& e = sound_table_entry(id);
        // Sound 0 names no bank (-1): no bank is ever switched for it.
        if (e.count != -1 && e.banks[0] >= 0 &&
            std::find(e.banks, e.banks + e.count, current_bank) == e.banks + e.count)
            sound_set_bank(bank_for_sound(id));
        volume = std::min(volume * game_state.sound_volume / 100, 127);
        if (RixPlaySample(id, volume, pan)) {
            sound_voices[v].playing = 1;
            sound_playing_mask |= 1 << v;
        } else {
            last_sound_voice = -1;
        }
    });
}

void sound_wait() {
    guarded(9246, "sound_wait", [] {
        if (game_state.flags2 & GF2_SUPERFAST) return;
        if (last_sound_voice < 0 || !sound_voices[last_sound_voice].playing) return;
        const uint32_t start = platform::tick_count();
        for (;;) {
            const int v = last_sound_voice;
            if (v < 0) return;
            if (platform::tick_count() - start > SOUND_WAIT_LIMIT_MS) {
                RixStopSample(sound_voices[v].id);
                silence_voice(v);
                last_sound_voice = -1;
                return;
            }
            if (!RixSamplePlaying(sound_voices[v].id)) {
                silence_voice(v);
                last_sound_voice = -1;
                return;
            }
            wait_step();
        }
    });
}

void sound_stop_all(int wait, int pump, int animate) {
    const uint32_t start = platform::tick_count();
    for (int v = 0; v < SOUND_VOICES; ++v) {
        if (!sound_voices[v].playing) continue;
        if (!wait) {
            if (RixSamplePlaying(sound_voices[v].id)) RixStopSample(sound_voices[v].id);
        } else {
            while (RixSamplePlaying(sound_voices[v].id) && platform::tick_count() - start <= SOUND_WAIT_LIMIT_MS) {
                const uint32_t before = platform::tick_count();
                delay_ms(100, pump, animate);
                // In fast mode the delay returns at once: sleep instead, so that the clock moves
                // and the wait keeps its bound rather than spinning.
                if (platform::tick_count() == before) platform::sleep_ms(10);
            }
            RixStopSample(sound_voices[v].id);
        }
        sound_voices[v].playing = 0;
    }
    sound_playing_mask = 0;
}

void stop_cut_voices() {
    for (int v = 0; v < SOUND_VOICES; ++v) {
        if (!sound_voices[v].playing || !sound_voices[v].cut) continue;
        if (RixSamplePlaying(sound_voices[v].id)) RixStopSample(sound_voices[v].id);
        silence_voice(v);
    }
}

void sound_stop_cut() {
    if (!sound_off()) stop_cut_voices();
}

void sound_poll_voices() {
    if (sound_playing_mask == 0) return;
    int32_t mask = 0;
    for (int v = 0; v < SOUND_VOICES; ++v)
        if (sound_voices[v].playing && RixSamplePlaying(sound_voices[v].id)) mask |= 1 << v;
    sound_playing_mask = mask;
}
