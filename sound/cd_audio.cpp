#include "sound/cd_audio.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "shell/diagnostics.h"
#include "sound/rix.h"

namespace {

// Each stream buffer holds this long a piece of the track; two are queued at a time.
constexpr int CHUNK_MS = 500;

void log_text(const std::string& text) {
    stream_printf(main_log, "%s", text.c_str());
    if (main_log) main_log->flush();
}

void close_file() {
    if (cd_audio.file) std::fclose(cd_audio.file);
    cd_audio.file = nullptr;
    cd_audio.bytes_left = 0;
}

// Opens a track and reads its header; false with the reason when it cannot be played.
bool open_track(int track, FILE*& file, WavInfo& info, std::string& error) {
    file = nullptr;
    if (track < 1 || track > 99) {
        error = "no such track";
        return false;
    }
    const std::string path = music_track_path(track);
    FILE* f = platform::open_file(path, "rb");
    if (!f) {
        error = path + ": missing";
        return false;
    }
    uint8_t head[MUSIC_HEADER_LIMIT];
    const size_t got = std::fread(head, 1, sizeof head, f);
    uint64_t size = 0;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long end = std::ftell(f);
        size = end > 0 ? static_cast<uint64_t>(end) : 0;
    }
    std::string why;
    if (!read_wav_header(head, got, size, info, why)) {
        std::fclose(f);
        error = path + ": " + why;
        return false;
    }
    file = f;
    return true;
}

// The output the music plays on now and the handle it holds there.
bool music_handle() {
    sound::AudioOutput* wanted = nullptr;
    if (rix.open && rix.output && rix.output->is_open()) {
        wanted = rix.output;
    } else {
        if (!cd_audio.silent_output) {
            cd_audio.silent_output = std::make_unique<sound::NullOutput>();
            cd_audio.silent_output->wave_out_open(22050, 16, 2);
        }
        wanted = cd_audio.silent_output.get();
    }
    if (wanted != cd_audio.output || cd_audio.handle < 0) {
        cd_audio.output = wanted;
        cd_audio.handle = wanted->allocate_sample_handle();
    }
    return cd_audio.handle >= 0;
}

} // namespace

void cd_reset() {
    close_file();
    if (cd_audio.output && cd_audio.handle >= 0) {
        cd_audio.output->end_sample(cd_audio.handle);
        cd_audio.output->release_sample_handle(cd_audio.handle);
    }
    cd_audio = CdAudio{};
}

int cd_unusable() {
    return cd_audio.unusable;
}

void cd_report_error(const char* text) {
    cd_audio.unusable = 1;
    log_text(std::string("MCI Error: ") + (text && *text ? text : "Unknown error") + "\n");
}

// A track that cannot be played (missing, damaged, cut short): the error is logged as the device's,
// but the device stays usable for the other tracks.
static void report_track_error(const std::string& text) {
    log_text("MCI Error: " + text + "\n");
}

void cd_find_aux_line() {
    // The music's level is a gain of our own on its stream: always there, full at the start.
    cd_audio.aux_line = 0;
    cd_audio.saved_aux_volume = cd_audio.line_volume;
}

int cd_check_disc() {
    if (cd_audio.unusable) return -1;
    FILE* f = nullptr;
    WavInfo info;
    std::string error;
    if (!open_track(1, f, info, error)) {
        log_text("Music track refused: " + error + "\n");
        log_text("The CD is not present!\n");
        cd_audio.unusable = 1;
        return 0;
    }
    std::fclose(f);
    return 1;
}

void cd_open() {
    cd_audio.device_id = 0;
    std::string folder;
    std::error_code ec;
    if (!platform::map_path("music", folder) || !std::filesystem::is_directory(folder, ec)) {
        // The folder stands for the disc: the log names it, so that a player knows where the music
        // is looked for.
        const bool there = !folder.empty() && std::filesystem::exists(folder, ec);
        log_text("No music: the folder music (" + (folder.empty() ? std::string("?") : folder) +
                 (there ? ") is not a folder\n" : ") is missing\n"));
        log_text("The CD is not present!\n");
        return;
    }
    cd_audio.device_id = 1;
    cd_audio.unusable = 0;
    cd_find_aux_line();
    cd_check_disc();
    cd_audio.open_flag = 1;
}

void cd_service() {
    if (!cd_audio.playing || !cd_audio.file || !cd_audio.output || cd_audio.handle < 0) return;
    sound::AudioOutput& out = *cd_audio.output;
    for (int i = out.sample_buffer_ready(cd_audio.handle); i >= 0 && cd_audio.file;
         i = out.sample_buffer_ready(cd_audio.handle)) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(cd_audio.bytes_left, cd_audio.chunk.size()));
        const size_t got = want ? std::fread(cd_audio.chunk.data(), 1, want, cd_audio.file) : 0;
        cd_audio.bytes_left -= got;
        if (got > 0) out.load_sample_buffer(cd_audio.handle, i, cd_audio.chunk.data(), static_cast<uint32_t>(got));
        if (got < want) {
            // The header promised more: a file that changed under us or failed to read.
            const std::string path = music_track_path(cd_audio.track);
            close_file();
            out.load_sample_buffer(cd_audio.handle, i, nullptr, 0);
            report_track_error(path + ": read failed");
            return;
        }
        if (cd_audio.bytes_left == 0) {
            close_file();
            out.load_sample_buffer(cd_audio.handle, i, nullptr, 0);
        }
    }
}

int cd_play(int track, int minute, int second) {
    if (cd_audio.unusable) return -1;
    FILE* f = nullptr;
    WavInfo info;
    std::string error;
    if (!open_track(track, f, info, error)) {
        report_track_error(error);
        return -1;
    }
    if (!music_handle()) {
        std::fclose(f);
        cd_report_error("no handle for the music");
        return -1;
    }
    // Whatever played stops first.
    close_file();
    sound::AudioOutput& out = *cd_audio.output;
    out.end_sample(cd_audio.handle);
    const uint64_t offset =
        (static_cast<uint64_t>(std::max(minute, 0)) * 60 + static_cast<uint64_t>(std::max(second, 0))) *
        static_cast<uint64_t>(info.rate);
    const uint64_t start = std::min<uint64_t>(offset, info.frames());
    cd_audio.track = track;
    cd_audio.info = info;
    cd_audio.start_frame = start;
    cd_audio.stopped_frame = start;
    cd_audio.bytes_left = (info.frames() - start) * info.frame_bytes();
    // A whole number of frames per chunk, so that every buffer ends on a frame.
    const size_t chunk_frames = std::max<size_t>(1, static_cast<size_t>(info.rate) * CHUNK_MS / 1000);
    cd_audio.chunk.resize(chunk_frames * info.frame_bytes());
    if (std::fseek(f, static_cast<long>(info.data_offset + start * info.frame_bytes()), SEEK_SET) != 0) {
        std::fclose(f);
        report_track_error(music_track_path(track) + ": seek failed");
        return -1;
    }
    cd_audio.file = f;
    cd_audio.playing = true;
    out.init_sample(cd_audio.handle);
    out.set_sample_type(cd_audio.handle, info.channels == 2 ? 3 : 1, 1);
    out.set_sample_playback_rate(cd_audio.handle, info.rate);
    out.set_sample_volume(cd_audio.handle, 127);
    out.set_sample_id(cd_audio.handle, -100 - track);
    out.set_sample_gain(cd_audio.handle, static_cast<int>(cd_audio.line_volume & 0xFFFF));
    out.stream_start(cd_audio.handle);
    if (cd_audio.bytes_left == 0) {
        // Started at or past its end: the track is over at once.
        close_file();
        out.load_sample_buffer(cd_audio.handle, 0, nullptr, 0);
        return 0;
    }
    cd_service();
    return 0;
}

int cd_mode() {
    if (!cd_audio.device_id) return MCI_MODE_NOT_READY;
    cd_service();
    if (!cd_audio.playing || !cd_audio.output) return MCI_MODE_STOP;
    return cd_audio.output->sample_status(cd_audio.handle) == sound::SMP_PLAYING ? MCI_MODE_PLAY : MCI_MODE_STOP;
}

int cd_is_playing() {
    // A device that cannot answer reads as stopped: the director then tries the next track, which
    // fails and turns the music off.
    if (!cd_audio.device_id) return 0;
    return cd_mode() != MCI_MODE_STOP;
}

void cd_stop() {
    if (cd_audio.unusable) return;
    if (cd_mode() != MCI_MODE_PLAY) return;
    cd_audio.stopped_frame = cd_audio.start_frame + cd_audio.output->stream_frames_played(cd_audio.handle);
    cd_audio.output->end_sample(cd_audio.handle);
    cd_audio.playing = false;
    close_file();
}

void cd_get_position(int& track, int& minute, int& second) {
    track = minute = second = -1;
    if (cd_audio.unusable || !cd_audio.device_id) return;
    if (cd_audio.track == 0) {
        // Nothing played yet: the drive stands at the start of the disc.
        track = 1;
        minute = second = 0;
        return;
    }
    uint64_t frame = cd_audio.stopped_frame;
    if (cd_audio.playing && cd_audio.output) {
        cd_service();
        frame = cd_audio.start_frame + cd_audio.output->stream_frames_played(cd_audio.handle);
    }
    const uint64_t seconds = cd_audio.info.rate > 0 ? frame / static_cast<uint64_t>(cd_audio.info.rate) : 0;
    track = cd_audio.track;
    minute = static_cast<int>(seconds / 60);
    second = static_cast<int>(seconds % 60);
}

void cd_set_volume(uint32_t volume) {
    if (cd_audio.unusable || cd_audio.open_flag != 1 || cd_audio.aux_line < 0) return;
    volume &= 0xFFFF;
    cd_audio.line_volume = volume * 65537u;
    if (cd_audio.output && cd_audio.handle >= 0)
        cd_audio.output->set_sample_gain(cd_audio.handle, static_cast<int>(volume));
}

void cd_close() {
    if (cd_audio.unusable || cd_audio.device_id == 0) return;
    cd_stop();
    if (cd_audio.aux_line >= 0) {
        cd_audio.line_volume = cd_audio.saved_aux_volume;
        if (cd_audio.output && cd_audio.handle >= 0)
            cd_audio.output->set_sample_gain(cd_audio.handle, static_cast<int>(cd_audio.line_volume & 0xFFFF));
    }
    close_file();
    if (cd_audio.output && cd_audio.handle >= 0) cd_audio.output->release_sample_handle(cd_audio.handle);
    cd_audio.handle = -1;
    cd_audio.output = nullptr;
    cd_audio.device_id = 0;
    cd_audio.open_flag = 0;
}
