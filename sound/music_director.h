// The music director: which track of the game's music plays when. A screen asks for a track list;
// the director plays that list's current track (resuming where the list was left), moves on to the
// list's next track when one ends, reshuffles a list each time it has been played through, keeps
// the player's music volume and lowers the music by 10 while sound effects play. When the CD audio
// device is unusable at start-up, or becomes unusable, the director is off for the rest of the run;
// a track that cannot be played (missing, empty, damaged) is passed over for the rest of the run,
// and its list plays on with its other tracks.
#pragma once

#include <cstdint>

constexpr int MUSIC_LISTS = 10;
constexpr int MUSIC_LIST_SLOTS = 10;
// Lists the screens ask for.
constexpr int MUSIC_LIST_TITLE = 0;
constexpr int MUSIC_LIST_PLANET = 2;
constexpr int MUSIC_LIST_SPACE = 3;
constexpr int MUSIC_LIST_SHIP_INFO = 4;
// Milliseconds between two checks for a track's end, and more than this between volume changes.
constexpr uint32_t MUSIC_SERVICE_MS = 500;

struct MusicDirector {
    int32_t initialised = 0;
    uint32_t last_service_tick = 0;
    uint32_t last_volume_tick = 0;
    int32_t lists[MUSIC_LISTS][MUSIC_LIST_SLOTS] = {};
    int32_t counts[MUSIC_LISTS] = {};
    int32_t positions[MUSIC_LISTS] = {};
    int32_t resume_minutes[MUSIC_LISTS] = {};
    int32_t resume_seconds[MUSIC_LISTS] = {};
    int32_t fade_low = 0;
    int32_t fade_high = 0;
    int32_t current_volume = 0;
    int32_t set_volume = 0;
    int32_t ducked = 0;
    int32_t current_list = -1;
    int32_t enabled = 0;
    uint64_t refused_tracks = 0; // bit n: track n could not be played
};

inline MusicDirector music_director;

// Back to the state before start-up, the CD audio device too (tests, a new run).
void music_director_reset();

void music_init();
void music_set_volume(int volume);
void music_select_list(int list);
void music_stop();
void music_tick();
void music_close();
// Starts a track; false when it cannot be played (the track is then passed over from here on).
bool play_track(int track, int minute, int second);
int music_fade_step(int volume);
void music_save_position();
void music_next_track();
void music_shuffle_list(int list);
