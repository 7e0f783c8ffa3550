// The video player on the headless platform: the kit's films played into the work surface at the
// screens' places, paced by the virtual clock, paused, replaced, closed, damaged and missing.
#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/window_proc.h"
#include "platform/headless/headless.h"
#include "shell/diagnostics.h"
#include "shell/file_bytes.h"
#include "shell/pump.h"
#include "shell/smacker.h"
#include "shell/surfaces.h"
#include "shell/video_player.h"
#include "tests/support/test_support.h"
#include "tools/mkdata/kit.h"
#include "tools/mkdata/smacker_encoder.h"

using mkdata::FilmSpec;

namespace {

constexpr uint8_t MARK = 3; // what the screen holds before any film

// Film colour -> screen colour: the nearest colour of the reference film's palette, which is the
// film's own palette here, so the first entry with the same stored colour.
std::array<uint8_t, 256> kit_remap() {
    // Both sides of the comparison use colours as they come back from the film file, so two
    // entries that differ only before storing count as equal here.
    const mkdata::FilmPalette shown =
        mkdata::film_palette_as_shown(mkdata::kit_film(mkdata::FILM_PALETTE_REFERENCE).palettes[0]);
    std::array<uint8_t, 256> remap{};
    // The search for j stops at i itself at the latest, so each entry gets a value. If entries 4
    // and 9 hold the same colour, remap[9] becomes 4, while an entry with a unique colour maps to
    // itself.
    for (size_t i = 0; i < 256; ++i)
        for (size_t j = 0; j <= i; ++j)
            if (shown[j] == shown[i]) {
                remap[i] = static_cast<uint8_t>(j);
                break;
            }
    return remap;
}

// Does no bounds check: callers must test the coordinates against the screen first, as both
// helpers below do.
uint8_t screen_at(int x, int y) {
    return screen_bitmap.pixels[y * platform::SCREEN_PITCH + x];
}

// Whether the screen shows frame `frame` of the film at (left, top), as far as it is on screen.
::testing::AssertionResult shows_frame(const FilmSpec& spec, size_t frame, int left, int top) {
    // Built on the first call and kept, since it depends only on the kit's reference film and not
    // on the film being compared.
    static const std::array<uint8_t, 256> remap = kit_remap();
    for (int y = 0; y < spec.height; ++y)
        for (int x = 0; x < spec.width; ++x) {
            const int sx = left + x, sy = top + y;
            // Pixels off the screen are skipped, not failed, so a film hanging over an edge can be
            // checked too. A frame wholly off screen would pass with nothing compared.
            if (sx < 0 || sy < 0 || sx >= platform::SCREEN_WIDTH || sy >= platform::SCREEN_HEIGHT) continue;
            const uint8_t want = remap[spec.frames[frame][static_cast<size_t>(y) * spec.width + x]];
            if (screen_at(sx, sy) != want)
                return ::testing::AssertionFailure() << "frame " << frame << " differs at " << x << "," << y;
        }
    return ::testing::AssertionSuccess();
}

// Nothing around the film's rectangle was written.
::testing::AssertionResult border_untouched(int left, int top, int width, int height) {
    // Checks a ring one pixel wide, corners included. For a film 10 wide at left 25, x runs from
    // 24 to 35 along the rows just above and below it; the second loop takes the columns at 24 and
    // 35. Writes further out are not looked for.
    for (int x = left - 1; x <= left + width; ++x)
        for (int y : {top - 1, top + height})
            if (x >= 0 && y >= 0 && x < 640 && y < 480 && screen_at(x, y) != MARK)
                return ::testing::AssertionFailure() << "written at " << x << "," << y;
    for (int y = top; y < top + height; ++y)
        for (int x : {left - 1, left + width})
            if (x >= 0 && y >= 0 && x < 640 && y < 480 && screen_at(x, y) != MARK)
                return ::testing::AssertionFailure() << "written at " << x << "," << y;
    return ::testing::AssertionSuccess();
}

class VideoPlayer : public test::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        open_game_window();
        // The folders come before the log, which is opened inside one of them.
        ASSERT_TRUE(platform::ensure_game_folders());
        main_log = stream_open("log\\halcy.out", "w");
        ASSERT_TRUE(main_log);
        video_player_init();
        // Filled after the player is set up, so any other value found later on the screen was
        // written by the test's own steps.
        std::memset(screen_bitmap.pixels, MARK, platform::SCREEN_BYTES);
        ASSERT_TRUE(mkdata::write_film_data());
    }
    void TearDown() override {
        // The player is a global, so a film left open would carry over into the next test. It is
        // closed while the log is still open and the base fixture still stands.
        smack_player.smack_close();
        main_log->close();
        main_log = nullptr;
        HeadlessTest::TearDown();
    }
    std::string log_text() {
        // The log is still open for writing, so buffered text has to reach the file before it is
        // read back.
        main_log->flush();
        return folder.read("log/halcy.out");
    }
    // As the film screens open their film.
    void open_film(const std::string& path, int left, int top) {
        // Parameter and destination are set before the open, and the first tick then draws there.
        // The third argument of smack_set_dest is the distance between rows in bytes, which equals
        // the screen width here.
        smack_player.smack_set_param(18);
        smack_player.smack_set_dest(left, top, 640, 480);
        smack_player.smack_open(path.c_str());
    }
    static void wait_ms(uint32_t ms) { platform::headless::advance_time(ms); }
};

} // namespace

TEST_F(VideoPlayer, IntroPlaysAtTheFilmScreensPlaceOneFrameWhenDue) {
    const FilmSpec intro = mkdata::kit_film(mkdata::FILM_INTRO);
    open_film("sinfo\\intro.smk", 142, 66);
    ASSERT_TRUE(smack_player.movie);
    EXPECT_EQ(smack_player.playing, 1);
    EXPECT_EQ(smk_param(), 18);
    // The whole log is compared, so opening a good film may write these lines and nothing else.
    EXPECT_EQ(log_text(), "Smacker File--------\nwidth, height = " + std::to_string(intro.width) + "," +
                              std::to_string(intro.height) + "\nframes = " + std::to_string(intro.frames.size()) +
                              "\n");

    // Opening alone is not expected to draw: the first frame comes with the first tick, with no
    // waiting.
    uint32_t presents = platform::headless::present_count();
    smack_player.smack_tick();
    EXPECT_GT(platform::headless::present_count(), presents) << "a frame is presented";
    EXPECT_TRUE(shows_frame(intro, 0, 142, 66));
    EXPECT_TRUE(border_untouched(142, 66, intro.width, intro.height));

    // The count is taken again after frame 0. Ticks at 0 and 99 ms must leave it alone, and the
    // tick at 100 ms brings frame 1.
    presents = platform::headless::present_count();
    smack_player.smack_tick();
    wait_ms(99);
    smack_player.smack_tick();
    EXPECT_EQ(platform::headless::present_count(), presents) << "the next frame is not due yet";
    EXPECT_TRUE(shows_frame(intro, 0, 142, 66));
    wait_ms(1);
    smack_player.smack_tick();
    EXPECT_TRUE(shows_frame(intro, 1, 142, 66));
    EXPECT_GT(platform::headless::present_count(), presents);
}

TEST_F(VideoPlayer, ShipClipsPlayAtTheInformationPanel) {
    const std::vector<int> clips = mkdata::kit_ship_clips();
    ASSERT_FALSE(clips.empty());
    // Takes a clip from the middle of the list. The check above keeps the index valid: 5 clips
    // give index 2, and a single clip gives 0.
    const int clip = clips[clips.size() / 2];
    open_film(mkdata::kit_film_path(mkdata::FILM_SHIP_INFO, clip), 25, 27);
    smack_player.smack_tick();
    const FilmSpec spec = mkdata::kit_film(mkdata::FILM_SHIP_INFO, clip);
    EXPECT_TRUE(shows_frame(spec, 0, 25, 27));
    EXPECT_TRUE(border_untouched(25, 27, spec.width, spec.height));
}

TEST_F(VideoPlayer, ThePumpStepsTheFilm) {
    const FilmSpec intro = mkdata::kit_film(mkdata::FILM_INTRO);
    smack_player.smack_set_window(); // as game initialisation calls it
    open_film("sinfo\\intro.smk", 142, 66);
    // Each idle pump pass sleeps up to 10 ms of virtual time: frames at 0, 100 and 200 ms.
    const uint32_t start = platform::tick_count();
    // The loop relies on the pump moving the virtual clock, as nothing else here does. The
    // unsigned difference stays right even if the tick count wraps, and a non-zero pump result
    // ends the test.
    while (platform::tick_count() - start < 250)
        ASSERT_EQ(pump_messages(), 0);
    // current_frame is the next frame to show. After frames 0, 1 and 2 it stands at 3, which is
    // not due until 300 ms, beyond the 250 ms of the loop.
    EXPECT_EQ(smack_player.movie->current_frame, 3u);
    EXPECT_TRUE(shows_frame(intro, 2, 142, 66));
    smack_player.smack_close(); // as exit_game calls it
    EXPECT_FALSE(smack_player.movie);
}

TEST_F(VideoPlayer, APausedFilmPresentsItsFrameAgain) {
    const FilmSpec ending = mkdata::kit_film(mkdata::FILM_ENDING);
    open_film("sinfo\\ending.smk", 142, 66);
    smack_player.smack_tick();
    wait_ms(100);
    smack_player.smack_tick();
    ASSERT_TRUE(shows_frame(ending, 1, 142, 66));
    // Frame 1 is on screen and the player has already moved on to frame 2, so the pause holds
    // frame 2, not the frame last seen.
    smack_player.smack_toggle_pause();
    for (int i = 0; i < 3; ++i) {
        // Wiping the screen each round proves that the frame is drawn again, since leftover pixels
        // from the round before can't satisfy the check.
        std::memset(screen_bitmap.pixels, MARK, platform::SCREEN_BYTES);
        const uint32_t presents = platform::headless::present_count();
        wait_ms(100);
        smack_player.smack_tick();
        EXPECT_GT(platform::headless::present_count(), presents);
        EXPECT_TRUE(shows_frame(ending, 2, 142, 66)) << "held on the frame after the one shown";
    }
    // Resuming does not skip ahead: the tick at the next 100 ms draws frame 2 again, and the one
    // after that draws frame 3.
    smack_player.smack_toggle_pause();
    wait_ms(100);
    smack_player.smack_tick();
    EXPECT_TRUE(shows_frame(ending, 2, 142, 66)) << "the held frame once more, then on";
    wait_ms(100);
    smack_player.smack_tick();
    EXPECT_TRUE(shows_frame(ending, 3, 142, 66));
}

TEST_F(VideoPlayer, TheFilmStartsAgainAfterItsLastFrame) {
    const FilmSpec credits = mkdata::kit_film(mkdata::FILM_CREDITS);
    open_film("sinfo\\credits.smk", 142, 66);
    // Frame i is shown at i * 100 ms. The wait after the last frame makes the following tick due,
    // and that tick must show frame 0 instead of stopping.
    for (size_t i = 0; i < credits.frames.size(); ++i) {
        smack_player.smack_tick();
        ASSERT_TRUE(shows_frame(credits, i, 142, 66));
        wait_ms(100);
    }
    smack_player.smack_tick();
    EXPECT_TRUE(shows_frame(credits, 0, 142, 66));
    EXPECT_EQ(smack_player.playing, 1);
}

TEST_F(VideoPlayer, WithoutThePaletteReferenceNoFilmPlays) {
    // The intro film itself is still in place. Only the reference film is removed, and the open
    // must fail because of it, with the log naming that file and not the intro.
    std::filesystem::remove(folder.path() + "/sinfo/x.smk");
    open_film("sinfo\\intro.smk", 142, 66);
    EXPECT_FALSE(smack_player.movie);
    EXPECT_EQ(smack_player.playing, 0);
    const uint32_t presents = platform::headless::present_count();
    smack_player.smack_tick();
    // With no film loaded, both a tick and a direct advance must return without presenting or
    // touching the surface.
    smack_player.smack_advance();
    EXPECT_EQ(platform::headless::present_count(), presents);
    EXPECT_EQ(screen_at(142, 66), MARK);
    EXPECT_NE(log_text().find("cannot read sinfo\\x.smk: no such file"), std::string::npos) << log_text();
}

TEST_F(VideoPlayer, AMissingFilmLeavesThePlayerIdle) {
    open_film("sinfo\\sinfo9999.smk", 25, 27);
    EXPECT_FALSE(smack_player.movie);
    EXPECT_EQ(smack_player.playing, 0);
    EXPECT_NE(log_text().find("cannot read sinfo\\sinfo9999.smk: no such file"), std::string::npos) << log_text();
}

TEST_F(VideoPlayer, AFilmThatIsNoFilmIsNamedWithTheReason) {
    // Two kinds of bad content: 40 bytes without a Smacker signature, and an empty file. Each
    // round overwrites the intro film that SetUp wrote.
    for (const std::string& bytes : {std::string(40, 'x'), std::string()}) {
        mkdata::write_data_file("sinfo\\intro.smk", std::vector<uint8_t>(bytes.begin(), bytes.end()));
        open_film("sinfo\\intro.smk", 142, 66);
        EXPECT_FALSE(smack_player.movie);
        const std::string log = log_text();
        // Both rounds write to the same log, so the search runs from the end to find the newest
        // report.
        const size_t at = log.rfind("cannot read sinfo\\intro.smk: ");
        ASSERT_NE(at, std::string::npos) << log;
        // The prefix is 29 characters long. A line break exactly 29 after its start would mean an
        // empty reason, so it has to come later.
        EXPECT_GT(log.find('\n', at), at + std::strlen("cannot read sinfo\\intro.smk: ")) << "a reason follows";
    }
}

TEST_F(VideoPlayer, CloseForgetsTheFilmAndDoesNothingWhenIdle) {
    // Closing before anything was opened must be harmless, and so must the second close further
    // down.
    smack_player.smack_close();
    EXPECT_FALSE(smack_player.movie);
    open_film("sinfo\\intro.smk", 142, 66);
    ASSERT_TRUE(smack_player.movie);
    smack_player.smack_close();
    EXPECT_FALSE(smack_player.movie);
    EXPECT_EQ(smack_player.playing, 0);
    smack_player.smack_close();
    const uint32_t presents = platform::headless::present_count();
    smack_player.smack_tick();
    smack_player.smack_advance();
    EXPECT_EQ(platform::headless::present_count(), presents);
}

TEST_F(VideoPlayer, OpeningAFilmClosesTheOneOpen) {
    // The first film's memory is freed (the leak checker would see it otherwise).
    open_film("sinfo\\intro.smk", 142, 66);
    smack_player.smack_tick();
    open_film("sinfo\\ending.smk", 142, 66);
    ASSERT_TRUE(smack_player.movie);
    const FilmSpec ending = mkdata::kit_film(mkdata::FILM_ENDING);
    // The frame count shows that the second film replaced the first, before any of its frames is
    // drawn.
    EXPECT_EQ(smack_player.movie->frames, ending.frames.size());
    smack_player.smack_tick();
    EXPECT_TRUE(shows_frame(ending, 0, 142, 66));
}

TEST_F(VideoPlayer, ADamagedFrameEndsTheFilm) {
    FilmSpec spec = mkdata::kit_film(mkdata::FILM_SHIP_INFO, 3);
    std::vector<uint8_t> bytes = mkdata::encode_smacker(spec);
    // Frame 1 loses its data: its first block type is missing.
    le_write32(bytes.data() + SMK_HEADER_SIZE + 4, 0);
    mkdata::write_data_file("sinfo\\broken.smk", bytes);
    open_film("sinfo\\broken.smk", 25, 27);
    ASSERT_TRUE(smack_player.movie);
    smack_player.smack_tick();
    EXPECT_TRUE(shows_frame(spec, 0, 25, 27));
    wait_ms(100);
    // The damage is met only when frame 1 is decoded. The player then closes the film by itself,
    // and the log gets both the decoder's message and a line naming the file.
    smack_player.smack_tick();
    EXPECT_FALSE(smack_player.movie);
    EXPECT_EQ(smack_player.playing, 0);
    EXPECT_NE(log_text().find("Smacker film damaged: "), std::string::npos);
    EXPECT_NE(log_text().find("cannot read sinfo\\broken.smk: the film is damaged: "), std::string::npos) << log_text();
    EXPECT_TRUE(shows_frame(spec, 0, 25, 27)) << "the last good frame stays";
}

TEST_F(VideoPlayer, DestinationsAreHeldToTheWorkSurface) {
    const int clip = mkdata::kit_ship_clips().front();
    const FilmSpec spec = mkdata::kit_film(mkdata::FILM_SHIP_INFO, clip);
    const std::string path = mkdata::kit_film_path(mkdata::FILM_SHIP_INFO, clip);
    // Over the bottom right corner: the part on screen is shown.
    open_film(path, 600, 450);
    // From (600, 450) at most 40 by 30 pixels lie on the screen. The comparison skips the rest,
    // which must not be written past the surface's end.
    smack_player.smack_tick();
    EXPECT_TRUE(shows_frame(spec, 0, 600, 450));

    // A pitch wider than the surface: rows are laid that far apart, and only those that fit.
    std::memset(screen_bitmap.pixels, MARK, platform::SCREEN_BYTES);
    // Calls the player directly, because open_film would set the pitch back to 640.
    smack_player.smack_set_dest(0, 0, 4000, 480);
    smack_player.smack_open(path.c_str());
    smack_player.smack_tick();
    // Whole rows that fit at this pitch. On a surface of 640 by 480 bytes that is 307200 / 4000,
    // rounded down to 76. Row y starts at byte y * 4000, so the check reads the sixth pixel of
    // each row there instead of going through screen_at.
    const int rows = platform::SCREEN_BYTES / 4000;
    static const std::array<uint8_t, 256> remap = kit_remap();
    for (int y = 0; y < rows && y < spec.height; ++y)
        ASSERT_EQ(screen_bitmap.pixels[y * 4000 + 5], remap[spec.frames[0][y * spec.width + 5]]) << y;
}
