// Our films against a player no one here wrote: ffmpeg decodes every film the kit writes, and
// "SMK4" films with every form of full block, and each of its frames must be, pixel for pixel, the
// frame our decoder gives shown through the film's palette. ffmpeg must be installed
// (scripts/setup.sh installs it); without it these tests fail.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "shell/smacker.h"
#include "tests/support/test_support.h"
#include "tools/mkdata/kit.h"
#include "tools/mkdata/smacker_encoder.h"

namespace {

std::string quoted(const std::string& path) {
    std::string out = "'";
    for (char c : path)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The whole output of a finished command; false when it could not run or did not end with 0.
bool finish(FILE* pipe, std::string& out) {
    char buffer[1 << 16];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int status = pclose(pipe);
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Empty when ffmpeg runs; else why it does not.
std::string ffmpeg_missing() {
    FILE* pipe = popen("ffmpeg -version 2>&1", "r");
    std::string out;
    if (pipe && finish(pipe, out) && out.rfind("ffmpeg version", 0) == 0) return "";
    return "ffmpeg is not installed or does not run (scripts/setup.sh installs it); the films cannot be checked "
           "against an outside player. It said: " +
           out.substr(0, 200);
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Starts one ffmpeg for several films (real paths): it writes the frames of each as 24-bit RGB,
// one after another, to "<film>.rgb", and what it says to `log`. One process for many films,
// because starting ffmpeg costs far more than decoding a small film.
FILE* start_ffmpeg(const std::vector<std::string>& films, const std::string& log) {
    // One thread per decoder, converter and writer: the processes run side by side, and threads
    // for films this small cost more to start than they save.
    std::string command = "ffmpeg -v error -nostdin -vsync passthrough -filter_threads 1";
    for (const std::string& film : films)
        command += " -threads 1 -i " + quoted(film);
    for (size_t i = 0; i < films.size(); ++i)
        command +=
            " -map " + std::to_string(i) + ":v:0 -threads 1 -f rawvideo -pix_fmt rgb24 -y " + quoted(films[i] + ".rgb");
    return popen((command + " 2>" + quoted(log)).c_str(), "r");
}

bool ffmpeg_ends_well(FILE* pipe) {
    std::string out;
    return pipe && finish(pipe, out);
}

// ffmpeg's decoding of each film: its frames, or why there are none. The films are shared among
// a few ffmpeg processes running at once; when one fails, its films are decoded again one by one,
// so that each failure is told for its own film (after a few failures the rest are only said to
// be among the films of a failed process, which keeps a wholly broken kit quick to report).
std::vector<std::pair<std::string, std::string>> ffmpeg_decode_all(const std::vector<std::string>& films) {
    const size_t processes = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
    std::vector<std::vector<std::string>> shares(std::min(processes, films.size()));
    for (size_t i = 0; i < films.size(); ++i)
        shares[i % shares.size()].push_back(films[i]);
    std::vector<FILE*> running;
    for (size_t k = 0; k < shares.size(); ++k)
        running.push_back(start_ffmpeg(shares[k], films[k] + ".share.log"));
    std::vector<bool> failed(shares.size());
    for (size_t k = 0; k < shares.size(); ++k)
        failed[k] = !ffmpeg_ends_well(running[k]);

    std::vector<std::pair<std::string, std::string>> out(films.size());
    int alone_failures = 0;
    for (size_t i = 0; i < films.size(); ++i) {
        const size_t k = i % shares.size();
        const std::string log = films[i] + ".log";
        if (!failed[k]) {
            out[i].first = read_text(films[i] + ".rgb");
        } else if (alone_failures >= 8) {
            out[i].second = "ffmpeg fails on a share of films with this one: " + read_text(films[k] + ".share.log");
        } else if (!ffmpeg_ends_well(start_ffmpeg({films[i]}, log))) {
            out[i].second = "ffmpeg fails: " + read_text(log);
            ++alone_failures;
        } else {
            out[i].first = read_text(films[i] + ".rgb");
        }
    }
    return out;
}

// Our decoder's frames of the film at a logical path, shown through the film's palette as 24-bit
// RGB, one after another.
::testing::AssertionResult our_frames(const std::string& logical, std::string& rgb) {
    std::string error;
    SmackFilm* film = smk_open(logical.c_str(), SMK_OPEN_ALL_TRACKS, 0, &error);
    if (!film) return ::testing::AssertionFailure() << "our decoder refuses it: " << error;
    for (uint32_t frame = 0; frame < film->frames; ++frame, smk_next_frame(film)) {
        const std::vector<uint8_t> pixels = smk_frame_pixels(film);
        if (pixels.empty()) {
            error = film->error;
            smk_close(film);
            return ::testing::AssertionFailure() << "our decoder fails at frame " << frame << ": " << error;
        }
        for (uint8_t p : pixels)
            rgb.append(reinterpret_cast<const char*>(film->palette[p]), 3);
    }
    smk_close(film);
    return ::testing::AssertionSuccess();
}

// Whether ffmpeg's frames are ours; where not, the first pixel that differs.
::testing::AssertionResult same_frames(const std::string& ours, const std::string& theirs, const SmkHeader& h) {
    const size_t frame_bytes = size_t{h.width} * h.height * 3;
    if (theirs.size() != ours.size())
        return ::testing::AssertionFailure() << "ffmpeg gives " << theirs.size() / frame_bytes << " frames ("
                                             << theirs.size() << " bytes), ours " << ours.size() / frame_bytes;
    const auto diff = std::mismatch(ours.begin(), ours.end(), theirs.begin());
    if (diff.first == ours.end()) return ::testing::AssertionSuccess();
    const size_t at = static_cast<size_t>(diff.first - ours.begin());
    const size_t pixel = at % frame_bytes / 3;
    return ::testing::AssertionFailure() << "frame " << at / frame_bytes << " differs at " << pixel % h.width << ","
                                         << pixel / h.width;
}

// Decodes every film with ffmpeg and with ours; the number of films decoded alike.
size_t check_films(const std::vector<std::string>& logical) {
    std::vector<std::string> real(logical.size());
    for (size_t i = 0; i < logical.size(); ++i)
        EXPECT_TRUE(platform::map_path(logical[i], real[i])) << logical[i];
    const std::vector<std::pair<std::string, std::string>> decoded_by_ffmpeg = ffmpeg_decode_all(real);
    size_t alike = 0;
    for (size_t i = 0; i < logical.size(); ++i) {
        SCOPED_TRACE(logical[i]);
        const auto& [theirs, error] = decoded_by_ffmpeg[i];
        EXPECT_EQ(error, "");
        std::string ours;
        const ::testing::AssertionResult decoded = our_frames(logical[i], ours);
        EXPECT_TRUE(decoded);
        SmkHeader h;
        const std::string bytes = read_text(real[i]);
        EXPECT_TRUE(smk_read_header(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), h));
        const ::testing::AssertionResult same = same_frames(ours, theirs, h);
        EXPECT_TRUE(same);
        if (error.empty() && decoded && same) ++alike;
    }
    return alike;
}

class SmackerFfmpeg : public test::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        const std::string missing = ffmpeg_missing();
        ASSERT_TRUE(missing.empty()) << missing;
        ASSERT_TRUE(platform::ensure_game_folders());
    }
};

// A film of squares of 2 x 2 pixels, rows in pairs, noise, solid and two-colour areas drifting
// over each other, so that runs of every form of full block occur, with a palette that changes
// and a sound track.
mkdata::FilmSpec mixed_film(uint32_t seed, int width, int height, int frames) {
    std::mt19937 rng(seed);
    mkdata::FilmSpec f;
    f.width = width;
    f.height = height;
    f.version4 = true;
    mkdata::FilmPalette palette{};
    for (auto& e : palette)
        for (auto& c : e)
            c = static_cast<uint8_t>(rng());
    std::vector<uint8_t> picture(static_cast<size_t>(width) * height, 0);
    f.audio.resize(1);
    for (int i = 0; i < frames; ++i) {
        for (int r = 0; r < 8; ++r) {
            const int x0 = static_cast<int>(rng() % width) & ~1, y0 = static_cast<int>(rng() % height) & ~1;
            const int x1 = std::min(width, x0 + 8 + static_cast<int>(rng() % 40));
            const int y1 = std::min(height, y0 + 8 + static_cast<int>(rng() % 40));
            const auto a = static_cast<uint8_t>(rng()), b = static_cast<uint8_t>(rng() | 1);
            const auto cell = [a, b](int cx, int cy) { return static_cast<uint8_t>(a ^ ((cx * 31 + cy * 17) * b)); };
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const int kind = r % 5;
                    picture[static_cast<size_t>(y) * width + x] = kind == 0   ? cell(x / 2, y / 2)
                                                                  : kind == 1 ? cell(x, y / 2)
                                                                  : kind == 2 ? static_cast<uint8_t>(rng())
                                                                  : kind == 3 ? a
                                                                              : ((x + y) % 3 ? a : b);
                }
        }
        f.frames.push_back(picture);
        palette[static_cast<size_t>(rng() % 256)] = {static_cast<uint8_t>(i * 40), 7, 200};
        f.palettes.push_back(palette);
        f.audio[0].push_back(std::vector<uint8_t>(100 + rng() % 200, static_cast<uint8_t>(0x80 + i)));
    }
    return f;
}

} // namespace

TEST_F(SmackerFfmpeg, EveryKitFilmDecodesAsOursDoes) {
    ASSERT_TRUE(mkdata::write_film_data());
    std::vector<std::string> films;
    for (mkdata::KitFilm which :
         {mkdata::FILM_PALETTE_REFERENCE, mkdata::FILM_INTRO, mkdata::FILM_CREDITS, mkdata::FILM_ENDING})
        films.push_back(mkdata::kit_film_path(which));
    for (int clip : mkdata::kit_ship_clips())
        films.push_back(mkdata::kit_film_path(mkdata::FILM_SHIP_INFO, clip));
    const size_t alike = check_films(films);
    std::cout << "ffmpeg decodes " << alike << " of the kit's " << films.size() << " films as ours does\n";
    EXPECT_EQ(alike, films.size());
}

TEST_F(SmackerFfmpeg, Version4FilmsDecodeAsOursDo) {
    std::vector<std::string> films;
    const struct { int width, height, frames; } sizes[] = {{64, 48, 8}, {128, 96, 6}, {200, 40, 5}};
    uint32_t seed = 40;
    for (const auto& s : sizes) {
        const std::vector<uint8_t> bytes = mkdata::encode_smacker(mixed_film(seed++, s.width, s.height, s.frames));
        ASSERT_FALSE(bytes.empty());
        ASSERT_EQ(std::memcmp(bytes.data(), "SMK4", 4), 0);
        films.push_back("sinfo\\mixed" + std::to_string(films.size()) + ".smk");
        ASSERT_TRUE(mkdata::write_data_file(films.back(), bytes));
    }
    EXPECT_EQ(check_films(films), films.size());
}
