// The game's sound system: sound effects by sound id (0..89) on six voices with priorities, the
// banks that hold each sound, the switch to another bank when a sound is not in the loaded one, the
// bank of a combat's two races, waiting for the last sound, stopping sounds, and the playing mask
// the music reads to lower itself while effects play. Which sound an event plays is chosen by the
// sound-effect routines (sound/sound_effects.h) and by the screens and rules through the port.
#pragma once

#include <cstdint>

struct SoundVoice {
    int32_t id = 0;
    int32_t playing = 0;  // 1 from a successful start until found silent or stopped
    int32_t priority = 0; // a voice of lower priority gives way first
    int32_t cut = 0;      // 1: stopped as soon as another effect starts, or on sound_cut_off
};

constexpr int SOUND_VOICES = 6;
// How long a wait for a sound may last.
constexpr uint32_t SOUND_WAIT_LIMIT_MS = 3000;

inline SoundVoice sound_voices[SOUND_VOICES];
inline int32_t sound_playing_mask = 0;
inline int32_t last_sound_voice = -1;
inline int32_t current_bank = -1;
inline int32_t preferred_bank = -1;

// Per sound id: how many banks hold it (-1: none; it plays from whatever bank is loaded) and the
// banks, ascending.
struct SoundEntry {
    int32_t count = 0;
    int32_t banks[21] = {};
};
// The table, built once from the bank plan.
const SoundEntry& sound_table_entry(int id);

// The space bank of a fight between two races (-1 for equal races or one outside 0..6).
int race_pair_bank(int race_a, int race_b);

// Puts the voices, the mask and the bank numbers back to their start (tests, a new run).
void sound_system_reset();

void sound_init();
void sound_setup_library();
// Asks whether the digital output can open at all; sets GF_NO_SOUND with a line when not.
void probe_direct_sound();
void sound_close();
void sound_effect(int id, int volume, int pan, int cut, int priority);
int pick_voice(int id);
int bank_for_sound(int id);
void sound_set_bank(int bank);
void sound_choose_bank(int ground, int attacker_race, int defender_race);
void sound_wait();
void sound_stop_all(int wait, int pump, int animate);
void sound_stop_cut();
void stop_cut_voices();
void sound_poll_voices();
