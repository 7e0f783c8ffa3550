/*
 * Forwards the sound port's calls to the free functions of the sound code. The object has no state
 * of its own; what plays is kept by the modules behind those functions. The music tick does more
 * than forward: it serves the library's stream timer and the track's stream before the director
 * runs.
 */
#include "sound/game_sound.h"

#include "sound/cd_audio.h"
#include "sound/film_sound.h"
#include "sound/music_director.h"
#include "sound/rix.h"
#include "sound/sound_effects.h"
#include "sound/sound_system.h"

// Built on the first call, so it can be used during another file's static start-up; every call
// returns the same object.
GameSound& game_sound() {
    static GameSound instance;
    return instance;
}

// The leading :: is needed here and in the methods below: without it the name would find the
// member itself and recurse without end.
void GameSound::sound_init() {
    ::sound_init();
}
void GameSound::sound_close() {
    ::sound_close();
}
void GameSound::music_init() {
    ::music_init();
}
void GameSound::music_close() {
    ::music_close();
}
void GameSound::music_set_volume(int volume) {
    ::music_set_volume(volume);
}
void GameSound::music_tick() {
    // The pump's music step also delivers the sound library's stream timer and keeps the playing
    // track's stream filled (whoever started it).
    rix_service_timer();
    // The director's tick returns at once while it is disabled, so without this call a track
    // started elsewhere would run dry then.
    cd_service();
    ::music_tick();
}
void GameSound::music_select_list(int list) {
    ::music_select_list(list);
}
void GameSound::music_stop() {
    ::music_stop();
}
void GameSound::sound_stop_all(int wait, int pump, int animate) {
    ::sound_stop_all(wait, pump, animate);
}
void GameSound::film_sound_open(int rate, int bits, int channels) {
    ::film_sound_open(rate, bits, channels);
}
void GameSound::film_sound_feed(const uint8_t* samples, uint32_t length) {
    ::film_sound_feed(samples, length);
}
void GameSound::film_sound_close() {
    ::film_sound_close();
}
void GameSound::sound_click() {
    ::sound_click();
}
void GameSound::sound_dismiss() {
    ::sound_dismiss();
}
void GameSound::sound_purchase() {
    ::sound_purchase();
}
void GameSound::sound_reset_priority() {
    ::sound_reset_priority();
}
void GameSound::sound_choose_bank(int ground, int race_a, int race_b) {
    ::sound_choose_bank(ground, race_a, race_b);
}
void GameSound::sound_ground_fire(Unit* firing, Unit* target) {
    ::sound_ground_fire(firing, target);
}
void GameSound::sound_missile_fire(Unit* firing) {
    ::sound_missile_fire(firing);
}
void GameSound::sound_beam_fire(Unit* firing) {
    ::sound_beam_fire(firing);
}
void GameSound::sound_explosion(Unit* unit) {
    ::sound_explosion(unit);
}
void GameSound::sound_unit_move(Unit* unit) {
    ::sound_unit_move(unit);
}
void GameSound::sound_nuke() {
    ::sound_nuke();
}
// Reaches sound_effect, a different name from the port's, with the arguments in the same order.
void GameSound::play_sound(int sound, int volume, int pan, int cut, int priority) {
    ::sound_effect(sound, volume, pan, cut, priority);
}
void GameSound::sound_cut_off() {
    ::sound_cut_off();
}
