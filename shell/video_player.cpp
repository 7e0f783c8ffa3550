#include "shell/video_player.h"

#include <algorithm>
#include <cstdint>

#include "shell/diagnostics.h"
#include "shell/smacker.h"
#include "shell/sound_port.h"
#include "shell/surfaces.h"

namespace {

// Points the film's frames at the work surface. The destination fields describe a buffer of
// `height` rows `pitch` bytes apart; it is held to the work surface's own bytes, so that no
// destination reaches past them whatever the screens ask for.
void aim_at_work_surface(const SmackPlayer& p) {
    uint8_t* pixels = screen_bitmap.pixels;
    const int64_t surface_bytes = int64_t{screen_bitmap.max_x + 1} * (screen_bitmap.max_y + 1);
    if (!pixels || screen_bitmap.max_x < 0 || screen_bitmap.max_y < 0 || p.pitch <= 0) {
        smk_to_buffer(p.movie, p.left, p.top, 0, 0, nullptr, 0);
        return;
    }
    const int rows = static_cast<int>(std::min<int64_t>(p.height, surface_bytes / p.pitch));
    smk_to_buffer(p.movie, p.left, p.top, p.pitch, rows, pixels, 0);
}

} // namespace

void SmackPlayer::smack_set_window() {
    smk_set_window();
}

void SmackPlayer::smack_set_param(int value) {
    param = value;
    smk_set_param(value);
}

void SmackPlayer::smack_set_dest(int dest_left, int dest_top, int dest_pitch, int dest_height) {
    left = dest_left;
    top = dest_top;
    pitch = dest_pitch;
    height = dest_height;
}

namespace {

// A film that did not open: the file's own failure to open says more than the decoder's word.
void report_film_failure(const char* path, const std::string& decoder_why) {
    const std::string opening = file_open_failure(path);
    report_file_error(path, !opening.empty()      ? opening.c_str()
                            : decoder_why.empty() ? "not a film"
                                                  : decoder_why.c_str());
}

} // namespace

void SmackPlayer::smack_open(const char* path) {
    // One film at a time: an open one is closed rather than lost.
    smack_close();
    // A film that does not open leaves its screen without it; the log names the file and why.
    std::string why;
    movie = smk_open(path, SMK_OPEN_ALL_TRACKS, -1, &why);
    if (!movie) {
        report_film_failure(path, why);
        return;
    }
    SmackFilm* reference = smk_open(SMACK_PALETTE_FILM, SMK_OPEN_ALL_TRACKS, -1, &why);
    if (!reference) {
        report_film_failure(SMACK_PALETTE_FILM, why);
        smk_close(movie);
        movie = nullptr;
        return;
    }
    this->path = path ? path : "";
    smk_color_remap(movie, reference->palette);
    smk_close(reference);
    stream_printf(main_log, "Smacker File--------\n");
    stream_printf(main_log, "width, height = %d,%d\n", static_cast<int>(movie->width), static_cast<int>(movie->height));
    stream_printf(main_log, "frames = %d\n", static_cast<int>(movie->frames));
    playing = 1;
    paused = 0;
    int rate = 0, bits = 0, channels = 0;
    sound = smk_audio_format(movie, 0, rate, bits, channels) ? 1 : 0;
    sound_frame = -1;
    if (sound) sound_port().film_sound_open(rate, bits, channels);
    aim_at_work_surface(*this);
}

void SmackPlayer::smack_tick() {
    if (movie && playing && !smk_wait(movie)) smack_advance();
}

void SmackPlayer::smack_advance() {
    if (!movie || !playing) return;
    if (smk_do_frame(movie) != 0) {
        // A damaged frame ends the film; the screen stays up without it.
        stream_printf(main_log, "Smacker film damaged: %s\n", movie->error.c_str());
        report_file_error(path.c_str(), ("the film is damaged: " + movie->error).c_str());
        smack_close();
        return;
    }
    if (sound && !paused && static_cast<int64_t>(movie->current_frame) != sound_frame) {
        // The frame's sound starts as the frame shows; a paused film sounds nothing more.
        sound_frame = movie->current_frame;
        const uint8_t* samples = nullptr;
        uint32_t length = 0;
        if (smk_frame_audio(movie, movie->current_frame, 0, samples, length))
            sound_port().film_sound_feed(samples, length);
    }
    trace_point(__FILE__, __LINE__);
    update_screen();
    if (!paused) {
        smk_next_frame(movie);
        sound_frame = -1;
    }
}

void SmackPlayer::smack_toggle_pause() {
    paused = !paused;
}

void SmackPlayer::smack_close() {
    if (!movie) return;
    if (sound) sound_port().film_sound_close();
    sound = 0;
    smk_close(movie);
    // Forgotten at once, so that nothing uses the closed film.
    movie = nullptr;
    playing = 0;
    paused = 0;
}

void video_player_init() {
    smack_player.smack_close();
    smack_player = SmackPlayer{};
    smk_set_param(smack_player.param);
}
