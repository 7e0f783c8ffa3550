// What the layers below the sound system ask of it: opening and closing sound and music, the
// pump's music step, the interface click, and the sounds of fire, explosions and effects. Until
// the sound system is built, the null port is silent.
#pragma once

#include <cstdint>

#include "shell/port.h"

struct Unit;

class SoundPort {
public:
    virtual ~SoundPort() = default;

    // --- Opening, closing, the pump -----------------------------------------------------------
    virtual void sound_init() {}
    virtual void sound_close() {}
    virtual void music_init() {}
    virtual void music_close() {}
    virtual void music_set_volume(int volume) {}
    virtual void music_tick() {}
    // The music follows the screen: a track list (2 a planet in the local side's turn, 3 space
    // or another side's turn, 4 the ship information, 0 the title), or none.
    virtual void music_select_list(int list) {}
    virtual void music_stop() {}
    // Stops every sound effect; with `wait` first lets them end (at most 3 s), pumping messages.
    virtual void sound_stop_all(int wait, int pump, int animate) {}

    // --- The films' sound: a stream of samples fed frame by frame ------------------------------
    virtual void film_sound_open(int rate, int bits, int channels) {}
    virtual void film_sound_feed(const uint8_t* samples, uint32_t length) {}
    virtual void film_sound_close() {}

    // --- The interface ------------------------------------------------------------------------
    virtual void sound_click() {}
    // The unit information panel closed by a click outside it.
    virtual void sound_dismiss() {}
    // A unit bought (heard only by the buyer at this machine).
    virtual void sound_purchase() {}

    // --- Combat and effects -------------------------------------------------------------------
    virtual void sound_reset_priority() {}
    // Picks the sound bank of a fight between two races, in space or on the ground.
    virtual void sound_choose_bank(int ground, int race_a, int race_b) {}
    virtual void sound_ground_fire(Unit* firing, Unit* target) {}
    virtual void sound_missile_fire(Unit* firing) {}
    virtual void sound_beam_fire(Unit* firing) {}
    virtual void sound_explosion(Unit* unit) {}
    // A step of a unit's move along its path, or a standing move order.
    virtual void sound_unit_move(Unit* unit) {}
    virtual void sound_nuke() {}
    virtual void play_sound(int sound, int volume, int pan, int cut, int priority) {}
    virtual void sound_cut_off() {}
};

inline PortSlot<SoundPort> sound_slot;
inline SoundPort& sound_port() {
    return sound_slot.get();
}
