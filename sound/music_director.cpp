#include "sound/music_director.h"

#include <algorithm>

#include "platform/platform.h"
#include "shell/diagnostics.h"
#include "sound/cd_audio.h"
#include "sound/sound_system.h"
#include "world/random.h"

namespace {

MusicDirector& md = music_director;

void apply_volume(int volume) {
    cd_set_volume(static_cast<uint32_t>(volume) * 65535u / 100u);
}

} // namespace

void music_director_reset() {
    cd_reset();
    music_director = MusicDirector{};
}

void music_init() {
    static const int32_t first_order[6][MUSIC_LIST_SLOTS] = {
        {1, 2}, {3, 4, 5}, {6, 7, 8, 9}, {10, 11, 12, 13}, {14, 15, 16, 17, 18, 19}, {20, 21},
    };
    static const int32_t counts[6] = {2, 3, 4, 4, 6, 2};
    for (int l = 0; l < MUSIC_LISTS; ++l) {
        md.counts[l] = l < 6 ? counts[l] : 0;
        for (int s = 0; s < MUSIC_LIST_SLOTS; ++s)
            md.lists[l][s] = l < 6 ? first_order[l][s] : 0;
    }
    cd_open();
    md.enabled = cd_unusable() ? 0 : 1;
    md.initialised = 1;
}

void music_set_volume(int v) {
    if (!md.enabled) return;
    v = std::clamp(v, 0, 100);
    md.fade_low = std::max(v - 30, 0);
    if (v > 0 && md.fade_low < 10) md.fade_low = 10;
    md.fade_high = std::min(v + 30, 100);
    md.set_volume = v;
    md.current_volume = v;
    apply_volume(v);
}

int music_fade_step(int v) {
    if (!md.enabled) return 0;
    if (v < md.fade_low || v > md.fade_high) return 1;
    const uint32_t now = platform::tick_count();
    if (now - md.last_volume_tick <= MUSIC_SERVICE_MS) return 0;
    md.current_volume = v;
    apply_volume(v);
    md.last_volume_tick = now;
    return 1;
}

namespace {

bool refused(int track) {
    return track >= 0 && track < 64 && (md.refused_tracks >> track & 1u);
}

} // namespace

bool play_track(int track, int minute, int second) {
    if (!md.enabled || refused(track)) return false;
    stream_printf(main_log, "play_track %d\n", track);
    if (main_log) main_log->flush();
    if (cd_play(track, minute, second) >= 0) return true;
    // The device itself failed: no music for the rest of the run. A track of its own failed: it
    // is passed over, once logged, and the others play on.
    if (cd_unusable())
        md.enabled = 0;
    else if (track >= 0 && track < 64)
        md.refused_tracks |= uint64_t{1} << track;
    return false;
}

void music_select_list(int list) {
    if (!md.enabled || list < 0 || list >= MUSIC_LISTS || md.counts[list] <= 0) return;
    if (list == md.current_list) return;
    music_stop();
    md.current_list = list;
    const int slot = md.positions[list];
    if (!play_track(md.lists[list][slot], md.resume_minutes[list], md.resume_seconds[list])) music_next_track();
}

void music_save_position() {
    if (!md.enabled || md.current_list < 0) return;
    const int list = md.current_list;
    int track = -1, minute = -1, second = -1;
    cd_get_position(track, minute, second);
    if (track == md.lists[list][md.positions[list]]) {
        md.resume_minutes[list] = minute;
        md.resume_seconds[list] = second;
    } else {
        md.resume_minutes[list] = 0;
        md.resume_seconds[list] = 0;
    }
}

void music_stop() {
    if (!md.enabled) return;
    music_save_position();
    cd_stop();
    md.current_list = -1;
}

void music_shuffle_list(int list) {
    const int count = md.counts[list];
    if (count <= 1) return;
    // The display generator: when a track ends depends on the wall clock, so the game's counted
    // generator, which every machine of a network game must draw alike, is never touched here.
    for (int i = 0; i < count; ++i) {
        const int j = display_random_range(0, count - 1);
        if (j != i) std::swap(md.lists[list][i], md.lists[list][j]);
    }
}

// Moves the current list to its next track, reshuffling it after its last.
static void advance_list(int list) {
    const int count = md.counts[list];
    const int finished =
        md.positions[list] >= 0 && md.positions[list] < count ? md.lists[list][md.positions[list]] : -1;
    ++md.positions[list];
    if (md.positions[list] >= count) {
        music_shuffle_list(list);
        md.positions[list] = 0;
        // A new round never begins with the track that has just ended: it changes places with
        // the last other track of the list, so that it comes again as late as it can.
        if (md.lists[list][0] == finished)
            for (int j = count - 1; j > 0; --j)
                if (md.lists[list][j] != finished) {
                    std::swap(md.lists[list][0], md.lists[list][j]);
                    break;
                }
    }
    md.resume_minutes[list] = 0;
    md.resume_seconds[list] = 0;
}

void music_next_track() {
    if (!md.enabled || md.current_list < 0) return;
    const int list = md.current_list;
    // The next track that plays; one that cannot is passed over. A list of which no track plays is
    // left silent until a screen asks for a list again.
    for (int tried = 0; tried <= md.counts[list]; ++tried) {
        advance_list(list);
        if (play_track(md.lists[list][md.positions[list]], 0, 0)) return;
        if (!md.enabled) return;
    }
    md.current_list = -1;
}

void music_tick() {
    if (!md.enabled) return;
    cd_service();
    if (md.initialised) {
        if (sound_playing_mask != 0) sound_poll_voices();
        if (sound_playing_mask != 0 && !md.ducked) {
            const int target = md.current_volume - 10;
            if (target <= 0)
                md.ducked = 1;
            else if (music_fade_step(target))
                md.ducked = 1;
        } else if (sound_playing_mask == 0 && md.ducked) {
            // Back to the player's volume once the effects are over (nothing to do when the duck
            // changed nothing).
            if (md.current_volume == md.set_volume)
                md.ducked = 0;
            else if (music_fade_step(md.set_volume))
                md.ducked = 0;
        }
    }
    const uint32_t now = platform::tick_count();
    if (now - md.last_service_tick < MUSIC_SERVICE_MS) return;
    md.last_service_tick = now;
    if (md.current_list >= 0 && !cd_is_playing()) music_next_track();
}

void music_close() {
    if (md.enabled) cd_close();
}
