// The sound system's answer to the lower layers: the SoundPort the program installs.
#pragma once

#include "shell/sound_port.h"

class GameSound : public SoundPort {
public:
    void sound_init() override;
    void sound_close() override;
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

GameSound& game_sound();
