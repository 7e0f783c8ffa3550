/*
 * Streams a film's samples through one handle on the sound library's output. Opening first closes
 * the previous stream, then takes and sets up a handle, feeding queues samples on it, and closing
 * gives it back. A refused open leaves no handle, so later feeds do nothing.
 */
#include "sound/film_sound.h"

#include "shell/game_state.h"
#include "sound/rix.h"

namespace {

sound::AudioOutput* film_output = nullptr;
int film_handle = -1;

} // namespace

int film_sound_handle() {
    return film_handle;
}

void film_sound_close() {
    // The handle belongs to the output it came from, so once the library has another output or
    // none, it is only forgotten.
    if (film_output && film_handle >= 0 && rix.output == film_output) {
        film_output->end_sample(film_handle);
        film_output->release_sample_handle(film_handle);
    }
    film_output = nullptr;
    film_handle = -1;
}

void film_sound_open(int rate, int bits, int channels) {
    film_sound_close();
    if ((game_state.flags & GF_NO_SOUND) || !rix.open || !rix.output || !rix.output->is_open()) return;
    if (rate <= 0 || (bits != 8 && bits != 16) || (channels != 1 && channels != 2)) return;
    film_output = rix.output;
    film_handle = film_output->allocate_sample_handle();
    if (film_handle < 0) {
        film_output = nullptr;
        return;
    }
    // Bit 0 marks 16-bit and bit 1 stereo: 16-bit stereo gives 3.
    const int type = (bits == 16 ? 1 : 0) + (channels == 2 ? 2 : 0);
    film_output->init_sample(film_handle);
    film_output->set_sample_type(film_handle, type, bits == 16 ? 1 : 0);
    film_output->set_sample_playback_rate(film_handle, rate);
    // With effects off the stream still runs, at volume 0; a setting of 50 gives 63.
    const int volume = (game_state.flags & GF_SOUND_EFFECTS) ? game_state.sound_volume * 127 / 100 : 0;
    film_output->set_sample_volume(film_handle, volume);
    film_output->set_sample_id(film_handle, -1);
    film_output->stream_start(film_handle);
}

void film_sound_feed(const uint8_t* samples, uint32_t length) {
    if (!film_output || film_handle < 0 || rix.output != film_output || !samples) return;
    film_output->stream_queue(film_handle, samples, length);
}
