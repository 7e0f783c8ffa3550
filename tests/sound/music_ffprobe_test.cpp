// The kit's music against tools no one here wrote: ffprobe reads every track as 16-bit PCM of the
// length we wrote, ffmpeg decodes it to exactly our samples, and the intro and credits films carry
// a sound stream that ffmpeg decodes whole. ffmpeg must be installed (scripts/setup.sh does it).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/run_command.h"
#include "tests/support/test_support.h"
#include "tools/mkdata/kit.h"
#include "tools/mkdata/smacker_encoder.h"
#include "world/music_files.h"

namespace {

using test::run_command;

std::string real(const std::string& logical) {
    std::string path;
    platform::map_path(logical, path);
    return "'" + path + "'";
}

std::string read_text(const std::string& logical) {
    std::string path;
    platform::map_path(logical, path);
    FILE* f = std::fopen(path.c_str(), "rb");
    std::string out;
    if (!f) return out;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        out.append(buffer, n);
    std::fclose(f);
    return out;
}

class MusicFfprobe : public test::HeadlessTest {};

TEST_F(MusicFfprobe, EveryKitTrackReadsAsOurSamplesAndTheFilmsCarrySound) {
    std::string out;
    ASSERT_TRUE(run_command("ffprobe -version", out)) << "ffprobe is not installed (scripts/setup.sh installs ffmpeg)";
    ASSERT_TRUE(mkdata::write_music_data());
    const mkdata::KitFilm films[] = {mkdata::FILM_INTRO, mkdata::FILM_CREDITS};
    for (mkdata::KitFilm film : films)
        ASSERT_TRUE(
            mkdata::write_data_file(mkdata::kit_film_path(film), mkdata::encode_smacker(mkdata::kit_film(film))));
    std::vector<std::string> files;
    for (int track = 1; track <= MUSIC_TRACK_COUNT; ++track)
        files.push_back(music_track_path(track));
    for (mkdata::KitFilm film : films)
        files.push_back(mkdata::kit_film_path(film));
    // ffprobe reads each file's audio streams (side by side: starting it is the slow part), and one
    // ffmpeg decodes every file's first audio stream into "<file>.pcm".
    std::string probes;
    std::string decode = "ffmpeg -v error -nostdin";
    for (const std::string& f : files) {
        probes += "ffprobe -v error -select_streams a -show_entries stream=codec_name,sample_rate,channels -of "
                  "csv=p=0 " +
                  real(f) + " > " + real(f + ".probe") + " & ";
        decode += " -i " + real(f);
    }
    for (size_t i = 0; i < files.size(); ++i)
        decode += " -map " + std::to_string(i) + ":a:0 -f " + (i < MUSIC_TRACK_COUNT ? "s16le" : "u8") + " -y " +
                  real(files[i] + ".pcm");
    ASSERT_TRUE(run_command(probes + "wait", out));
    ASSERT_TRUE(run_command(decode, out)) << decode;
    for (int track = 1; track <= MUSIC_TRACK_COUNT; ++track) {
        SCOPED_TRACE(track);
        const std::string file = music_track_path(track);
        EXPECT_EQ(read_text(file + ".probe"), "pcm_s16le," + std::to_string(mkdata::KIT_MUSIC_RATE) + ",1\n");
        const std::string pcm = read_text(file + ".pcm");
        const std::vector<int16_t> ours = mkdata::kit_music_samples(track);
        ASSERT_EQ(pcm.size(), ours.size() * 2);
        EXPECT_EQ(std::memcmp(pcm.data(), ours.data(), pcm.size()), 0) << "ffmpeg hears our samples";
        EXPECT_GE(ours.size(), mkdata::KIT_MUSIC_RATE * 30u) << "half a minute";
        EXPECT_LE(ours.size(), mkdata::KIT_MUSIC_RATE * 35u);
    }
    for (mkdata::KitFilm film : films) {
        const std::string file = mkdata::kit_film_path(film);
        EXPECT_EQ(read_text(file + ".probe"), "pcm_u8,11025,1\n") << file;
        size_t bytes = 0;
        const mkdata::FilmSpec spec = mkdata::kit_film(film);
        for (const auto& c : spec.audio.at(0))
            bytes += c.size();
        EXPECT_EQ(read_text(file + ".pcm").size(), bytes) << file;
    }
}

} // namespace
