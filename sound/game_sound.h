// The sound system's answer to the lower layers: the SoundPort the program installs.
#pragma once

#include "shell/sound_port.h"

// Lets lower layers reach the sound code through the SoundPort interface, without including its
// headers. It adds no data members, and each override must match the port's signature or the build
// fails.
class GameSound : public SoundPort {
public:
    void sound_init() override;
    void sound_close() override;
    void music_init() override;
    void music_close() override;
    void music_set_volume(int volume) override;
    // Must be called regularly, since music and library streams are refilled from here.
    void music_tick() override;
    void music_select_list(int list) override;
    void music_stop() override;
    void sound_stop_all(int wait, int pump, int animate) override;
    void film_sound_open(int rate, int bits, int channels) override;
    // Samples fed while no film stream is open are dropped, so film_sound_open has to come first.
    void film_sound_feed(const uint8_t* samples, uint32_t length) override;
    void film_sound_close() override;
    void sound_click() override;
    void sound_dismiss() override;
    void sound_purchase() override;
    void sound_reset_priority() override;
    void sound_choose_bank(int ground, int race_a, int race_b) override;
    void sound_ground_fire(Unit* firing, Unit* target) override;
    void sound_missile_fire(Unit* firing) override;
    void sound_beam_fire(Unit* firing) override;
    void sound_explosion(Unit* unit) override;
    void sound_unit_move(Unit* unit) override;
    void sound_nuke() override;
    void play_sound(int sound, int volume, int pan, int cut, int priority) override;
    void sound_cut_off() override;
};

// Returns a reference to the one shared object, which callers must not delete.
GameSound& game_sound();
