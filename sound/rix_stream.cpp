// The library's streamed channel (a file played through two buffers that the 54 ms stream timer
// refills), its music operations over the CD layer, and the CD layer itself with its timed volume
// fades. The CD layer drives the music tracks' CD audio device: a "track" is a music track file,
// and the CD line's volume is the music's own gain. Errors that the library would show in a
// message box go to the diagnostic output instead, so that nothing stops the game.
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "shell/diagnostics.h"
#include "sound/cd_audio.h"
#include "sound/rix.h"

namespace {

// Values outside the three known formats fall to 0. Format 9, for example, becomes type 2, for
// which _rixDrvStreamOpen passes 0 as the last argument of set_sample_type.
int32_t stream_type() {
    switch (rix.sample_format) {
    case 6:
        return 1;
    case 9:
        return 2;
    case 10:
        return 3;
    default:
        return 0;
    }
}

// The order of the tests matters: the output is asked about the handle only once both are known to
// exist, so callers may use rix.output freely after a true answer.
bool stream_handle_playing() {
    return rix.output && rix.stream_handle >= 0 && rix.output->sample_status(rix.stream_handle) == sound::SMP_PLAYING;
}

} // namespace

// --- The streamed channel -------------------------------------------------------------------------

int32_t _rixDrvStreamOpen(const char* name) {
    // An earlier stream is ended and closed before the new name is tried, so a failed open still
    // leaves the old stream closed. Returns 1 only when the new file is open and started.
    if (!rix.output || rix.stream_handle < 0 || !name) return 0;
    if (rix.stream_file) {
        if (stream_handle_playing()) rix.output->end_sample(rix.stream_handle);
        std::fclose(rix.stream_file);
        rix.stream_file = nullptr;
    }
    sound::AudioOutput& out = *rix.output;
    const int h = rix.stream_handle;
    out.init_sample(h);
    const int32_t type = stream_type();
    out.set_sample_type(h, type, type == 1 || type == 3 ? 1 : 0);
    out.set_sample_playback_rate(h, rix.stream_rate);
    // The name goes into the shared file-name buffer; one that does not fit opens nothing.
    const int n = std::snprintf(rix.file_name, sizeof rix.file_name, "%s%s", rix.speech_path, name);
    // snprintf returns the length the whole text needs, without its terminator, so a result equal
    // to the buffer size already means the name was cut. A negative result is a formatting error.
    if (n < 0 || static_cast<size_t>(n) >= sizeof rix.file_name) return 0;
    rix.stream_file = platform::open_file(rix.file_name, "rb");
    if (!rix.stream_file) return 0;
    out.set_sample_volume(h, _rixClamp(rix.stream_volume, 10, 100));
    // Nothing is read here: the file's data reaches the buffers through _rixStreamFill, which the
    // timer calls.
    out.stream_start(h);
    return 1;
}

// Closing with nothing open counts as success, so it can be called repeatedly. The handle is ended
// before the file goes away.
int32_t _rixDrvStreamClose() {
    if (!rix.stream_file) return 1;
    if (stream_handle_playing()) rix.output->end_sample(rix.stream_handle);
    std::fclose(rix.stream_file);
    rix.stream_file = nullptr;
    return 1;
}

int32_t _rixDrvStreamIsOpen() {
    return rix.stream_file != nullptr;
}

int32_t _rixDrvStreamPlaying() {
    return stream_handle_playing();
}

// A value of -1 leaves that setting unchanged. The volume is capped at 100, then lowered by what
// the master volume lacks to 100: 80 with a master of 70 gives 80 + 70 - 100 = 50. The floor is
// 10, so even volume 0 is set as 10.
int32_t _rixDrvSetStreamVolumePan(int32_t volume, int32_t pan) {
    if (!rix.output || rix.stream_handle < 0) return 1;
    if (volume != -1)
        rix.output->set_sample_volume(rix.stream_handle,
                                      _rixClamp((volume > 100 ? 100 : volume) + rix.master_volume - 100, 10, 127));
    if (pan != -1) rix.output->set_sample_pan(rix.stream_handle, pan);
    return 1;
}

// Sets the volume as given, without the clamp or master volume of _rixDrvSetStreamVolumePan, and
// returns the argument even when there is no output to set it on.
int32_t _rixDrvSetStreamVolume(int32_t volume) {
    if (rix.output && rix.stream_handle >= 0) rix.output->set_sample_volume(rix.stream_handle, volume);
    return volume;
}

// Refills at most one buffer per call, the one the output reports as ready; a negative index means
// none is. At the end of the file the read yields 0 bytes and that zero length is still handed
// over. The file stays open until it is closed explicitly, so _rixDrvStreamIsOpen keeps answering
// 1 after the end.
void _rixStreamFill() {
    if (!rix.output || rix.stream_handle < 0 || !rix.stream_file) return;
    const int i = rix.output->sample_buffer_ready(rix.stream_handle);
    if (i < 0 || !rix.stream_buffers[i]) return;
    size_t got = std::fread(rix.stream_buffers[i], 1, rix.stream_buffer_bytes, rix.stream_file);
    // A read error drops whatever part of the block had arrived, so a partly read block is not
    // played.
    if (std::ferror(rix.stream_file)) got = 0;
    rix.output->load_sample_buffer(rix.stream_handle, i, rix.stream_buffers[i], static_cast<uint32_t>(got));
}

void _rixStreamTimerProc() {
    if (rix.stream_file) _rixStreamFill();
}

void rix_service_timer() {
    if (!rix.timer_on) return;
    const uint32_t now = platform::tick_count();
    // The signed difference keeps working when the 32-bit tick count wraps: with now at 0xFFFFFFF0
    // and the due time at 0x10 it is -32, so the timer is not yet due.
    if (static_cast<int32_t>(now - rix.timer_due) < 0) return;
    // One call per pass however late the pump is, as a system timer delivers one message.
    rix.timer_due = now + RIX_STREAM_TIMER_MS;
    _rixStreamTimerProc();
}

// The public calls check that their kind is available first and clear the last error only after
// that, then leave the work to the _rixDrv function.
int32_t RixStreamOpen(const char* name) {
    if (!_rixAvailable(RIX_KIND_STREAM)) return 0;
    _rixClearError();
    return _rixDrvStreamOpen(name);
}
int32_t RixStreamIsOpen() {
    if (!_rixAvailable(RIX_KIND_STREAM)) return 0;
    _rixClearError();
    return _rixDrvStreamIsOpen();
}
int32_t RixStreamClose() {
    if (!_rixAvailable(RIX_KIND_STREAM)) return 0;
    _rixClearError();
    return _rixDrvStreamClose();
}
int32_t RixSetStreamVolumePan(int32_t volume, int32_t pan) {
    if (!_rixAvailable(RIX_KIND_STREAM)) return 0;
    // The lower bound is -1 rather than 0 because -1 means "leave unchanged" further down; -5
    // therefore also changes nothing.
    volume = _rixClamp(volume, -1, 127);
    pan = _rixClamp(pan, -1, 127);
    _rixClearError();
    return _rixDrvSetStreamVolumePan(volume, pan);
}
int32_t RixStreamPlaying() {
    if (!_rixAvailable(RIX_KIND_STREAM)) return 0;
    return _rixDrvStreamPlaying();
}

// --- Music ----------------------------------------------------------------------------------------

namespace {

// Refuses kinds that are not music before _rixAvailable is asked. MIDI can pass here, but the
// _rixDrv music functions answer 0 for it, since they handle only the CD.
bool music_kind_available(int32_t kind) {
    return (kind == RIX_DEVICE_MIDI || kind == RIX_DEVICE_CD) && _rixAvailable(kind);
}

} // namespace

// The result 1 says that the request went to the CD layer, not that the track plays:
// _rixCdPlayTrack returns nothing and only logs a failure.
int32_t _rixDrvPlayMusic(int32_t number, int32_t kind) {
    if (kind != RIX_DEVICE_CD) return 0;
    _rixCdPlayTrack(number, rix.cd_device);
    return 1;
}
int32_t _rixDrvStopMusic(int32_t kind) {
    if (kind != RIX_DEVICE_CD) return 0;
    _rixCdStop(rix.cd_device);
    return 1;
}
int32_t _rixDrvMusicPlaying(int32_t kind) {
    return kind == RIX_DEVICE_CD && _rixCdIsPlaying(rix.cd_device) == 1;
}

int32_t RixPlayMusic(int32_t number, int32_t kind) {
    if (!music_kind_available(kind)) return 0;
    _rixClearError();
    return _rixDrvPlayMusic(number, kind);
}
int32_t RixStopMusic(int32_t kind) {
    if (!music_kind_available(kind)) return 0;
    _rixClearError();
    return _rixDrvStopMusic(kind);
}
int32_t RixMusicPlaying(int32_t kind) {
    if (!music_kind_available(kind)) return 0;
    _rixClearError();
    return _rixDrvMusicPlaying(kind);
}

// --- The CD layer ---------------------------------------------------------------------------------

void _rixCdShowError(const char* text) {
    // A null or empty text is replaced by a general one, and the flush writes the line out at
    // once.
    stream_printf(main_log, "ERROR: %s\n", text && *text ? text : "Generic Error");
    if (main_log) main_log->flush();
}

// A cd_line of -1 marks the volume as out of reach, and _rixCdSetVolume and _rixCdGetVolume then
// return 0.
int32_t _rixCdFindAux() {
    // The music's gain stands for the CD line: it exists whenever the device opened.
    if (cd_audio.aux_line < 0) {
        rix.cd_line = -1;
        return 0;
    }
    rix.cd_line = cd_audio.aux_line;
    return 1;
}

// Device number 0 means no device, both in cd_audio and in this result. A device that is already
// open is reused, and the line is looked up again on each successful check.
uint16_t _rixCdOpen() {
    if (cd_audio.device_id == 0) cd_open();
    if (cd_audio.device_id == 0 || cd_unusable()) {
        _rixCdShowError("The CD is not present!");
        return 0;
    }
    if (!_rixCdFindAux()) return 0;
    return static_cast<uint16_t>(cd_audio.device_id);
}

void _rixCdPlayTrack(int32_t track, uint16_t device) {
    if (device == 0) return;
    // A track plays from its start to its end (the end of its file, so the last track plays too).
    if (cd_play(track & 0xFF, 0, 0) < 0) _rixCdShowError("the track does not play");
}

void _rixCdStop(uint16_t device) {
    if (device != 0) cd_stop();
}

int32_t _rixCdIsPlaying(uint16_t device) {
    if (device == 0) return 0;
    // Any mode other than stopped counts as playing.
    return cd_mode() != MCI_MODE_STOP ? 1 : 0;
}

int32_t _rixCdClose(uint16_t device) {
    if (device == 0) return 0;
    cd_close();
    return 1;
}

int32_t _rixCdSetVolume(uint32_t volume) {
    if (rix.cd_line < 0) return 0;
    cd_set_volume(volume & 0xFFFF);
    return 1;
}

// On failure *volume is left as it was, so the caller has to give it a starting value.
int32_t _rixCdGetVolume(uint32_t* volume) {
    if (rix.cd_line < 0 || !volume) return 0;
    *volume = cd_audio.line_volume;
    return 1;
}

// --- Fades ----------------------------------------------------------------------------------------

namespace {

void fill_fade(RixFade& f, int32_t direction, int16_t seconds, int32_t kind, int16_t track, int32_t play_after) {
    f = RixFade{};
    f.direction = direction;
    // The duration is kept as 16-bit milliseconds, so 32 seconds (32000) is the longest whole
    // number of seconds that fits.
    f.duration = static_cast<int16_t>(seconds * 1000);
    f.kind = kind;
    f.track = track;
    f.play_after = play_after;
}

} // namespace

// Slot 0 holds the current fade and slot 1 a single waiting one. With slot 0 idle the fade is only
// prepared, replacing one prepared earlier, and RixBeginFade must start it. With slot 0 busy the
// fade waits, and a further one is refused with 0.
int32_t RixSetFade(int32_t direction, int16_t seconds, int32_t kind, int16_t track, int32_t play_after) {
    RixFade& current = rix.fades[0];
    RixFade& next = rix.fades[1];
    if (!current.requested && !current.running) {
        fill_fade(current, direction, seconds, kind, track, play_after);
        return 1;
    }
    if (current.queued) return 0;
    current.queued = 1;
    fill_fade(next, direction, seconds, kind, track, play_after);
    // Set after fill_fade, which resets the slot. It makes the waiting fade start by itself once
    // it moves to slot 0, without RixBeginFade.
    next.requested = 1;
    return 1;
}

int32_t RixBeginFade() {
    RixFade& f = rix.fades[0];
    if (!_rixAvailable(f.kind) || f.requested || f.running) return 0;
    f.requested = 1;
    return 1;
}

// A fade that is prepared but not begun does not count as active.
int32_t RixFadeActive() {
    return rix.fades[0].requested || rix.fades[0].running;
}

// Returns 1 when a step was taken and 0 when none was due. Each call takes at most one step, so a
// fade lasts longer if the calls come less often than its step interval.
int32_t _rixDrvServiceFade() {
    RixFade& f = rix.fades[0];
    if (!f.requested && !f.running) return 0;
    if (f.direction != 0 && f.direction != 1) return 0;
    if (f.requested) {
        if (f.duration < 1000) f.duration = 1000;
        // Stays 0 when there is no line; the fade then ends on its first step.
        uint32_t line = 0;
        _rixCdGetVolume(&line);
        f.target_volume = line >> 16;
        f.start_time = platform::tick_count();
        f.running = 1;
        f.requested = 0;
        f.step_count = 0;
        // A fade has about 1000 steps. For 3 seconds and a level of 65535, the interval is 3 ms
        // and the step 65, which makes 1009 steps in about 3 seconds.
        f.step_interval = f.duration / 1000;
        // At least one step's worth, so that a fade of a quiet line still ends.
        f.step_size = f.target_volume / 1000 > 0 ? f.target_volume / 1000 : 1;
        if (f.direction == 0) {
            f.current_volume = f.target_volume;
        } else {
            f.current_volume = 0;
            // The line is silenced before the track starts, so its beginning is not heard at full
            // level. The target was read earlier for the same reason: by now the level is 0.
            _rixCdSetVolume(0);
            if (f.play_after == 1) RixPlayMusic(f.track, RIX_DEVICE_CD);
        }
    }
    const uint32_t now = platform::tick_count();
    if (now - f.start_time < static_cast<uint32_t>(f.step_count) * static_cast<uint32_t>(f.step_interval)) return 0;
    ++f.step_count;
    bool ended = false;
    if (f.direction == 0) {
        // Stepping only while more than one step remains keeps the level from passing below zero;
        // the last remainder goes straight to 0.
        if (f.current_volume > f.step_size) {
            f.current_volume -= f.step_size;
            _rixCdSetVolume(f.current_volume);
            return 1;
        }
        f.running = 0;
        // The order matters: silence, stop, then restore the old level, so that the next track is
        // heard normally and the stopped one does not flare up.
        _rixCdSetVolume(0);
        RixStopMusic(RIX_DEVICE_CD);
        _rixCdSetVolume(f.target_volume);
        ended = true;
    } else {
        f.current_volume += f.step_size;
        if (f.current_volume < f.target_volume) {
            _rixCdSetVolume(f.current_volume);
            return 1;
        }
        f.running = 0;
        // Sets the exact target, since the last addition may overshoot it: 1009 steps of 65 make
        // 65585, above 65535.
        _rixCdSetVolume(f.target_volume);
        ended = true;
    }
    // The copied fade is already requested, so the next call starts it. Its own queued mark is
    // clear, which lets RixSetFade accept another.
    if (ended && f.queued) rix.fades[0] = rix.fades[1];
    return 1;
}

int32_t RixServiceFade() {
    return _rixDrvServiceFade();
}
