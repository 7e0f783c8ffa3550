// The video player: plays the intro, credits and ending films and the ship information clips
// (Smacker files under "sinfo") into the work surface. It has no loop of its own: the message
// pump and yield_messages call smack_tick on every pass, and a frame is shown when it is due.
//
// A film's colours are remapped to the palette of "sinfo\x.smk", the palette reference film,
// so that it shows through the game's palette; without that file no film plays. A film plays on
// in a loop from its first frame after its last, until the screen that opened it closes it.
#pragma once

#include <string>
#include <cstdint>

struct SmackFilm;

struct SmackPlayer {
    // A setting handed to the decoder; the screens set 18 before every film.
    int param = 18;
    int playing = 0;
    int paused = 0;
    // Where the frames go in the target buffer, and its row pitch and rows.
    int left = 0;
    int top = 0;
    int pitch = 640;
    int height = 480;
    SmackFilm* movie = nullptr;
    // The open film's file, for the report when it turns out damaged.
    std::string path;
    // The film's sound (track 0) goes to the sound system frame by frame, once per frame shown.
    int sound = 0;
    int64_t sound_frame = -1;

    // Hands the main window to the decoder (once, at start-up).
    void smack_set_window();
    void smack_set_param(int value);
    void smack_set_dest(int dest_left, int dest_top, int dest_pitch, int dest_height);
    // Opens and starts a film (closing one that is open); on failure no film is playing.
    void smack_open(const char* path);
    // Shows the next frame when it is due.
    void smack_tick();
    // Shows the current frame and, unless paused, steps to the next.
    void smack_advance();
    void smack_toggle_pause();
    // Stops and closes the film; nothing when none is open.
    void smack_close();
};

inline SmackPlayer smack_player;

// The palette reference film.
inline constexpr const char* SMACK_PALETTE_FILM = "sinfo\\x.smk";

// Puts the player in its starting state (no film, setting 18). Game initialisation calls it before
// smack_set_window; the pump steps and closes the film player directly.
void video_player_init();
