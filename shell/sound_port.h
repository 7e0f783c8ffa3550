// What the layers below the sound system ask of it: opening and closing sound and music, the
// pump's music step, the interface click, and the sounds of fire, explosions and effects. Until
// the sound system is built, the null port is silent.
#pragma once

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
