// The game's music and film sound on a real audio device in a real window (under Xvfb, with SDL's
// disk audio driver standing in for the sound card): the program starts as it does for a player,
// the intro film plays with its sound, then the title screen plays its music. What the device
// wrote is analysed: both parts sound, and nothing clips.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/ports.h"
#include "app/program.h"
#include "platform/platform.h"
#include "shell/diagnostics.h"
#include "shell/game_state.h"
#include "shell/pump.h"
#include "shell/screen.h"
#include "shell/sound_port.h"
#include "shell/video_player.h"
#include "sound/cd_audio.h"
#include "sound/music_director.h"
#include "sound/rix.h"
#include "tests/support/test_support.h"
#include "world/startup_data.h"

namespace {

std::vector<uint8_t> read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uintmax_t size_of(const std::string& path) {
    std::error_code ec;
    const uintmax_t n = std::filesystem::file_size(path, ec);
    return ec ? 0 : n;
}

// Pumps the game's messages for `ms` of real time.
void pump_for(uint32_t ms) {
    const uint32_t start = SDL_GetTicks();
    while (SDL_GetTicks() - start < ms) {
        pump_messages();
        SDL_Delay(2);
    }
}

struct Analysis {
    size_t samples = 0, sounding = 0, clipped = 0;
};

// 8-bit unsigned output: 128 is silence, 0 and 255 the ends of the range.
Analysis analyse(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
    Analysis a;
    for (size_t i = from; i < std::min(to, bytes.size()); ++i) {
        ++a.samples;
        if (bytes[i] < 124 || bytes[i] > 132) ++a.sounding;
        if (bytes[i] == 0 || bytes[i] == 255) ++a.clipped;
    }
    return a;
}

TEST(GameMusicWindow, TheIntroFilmSoundsAndTheTitleScreenPlaysMusic) {
    test::TempFolder folder;
    const std::string audio = folder.path() + "/audio.raw";
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", audio.c_str(), 1);
    platform::set_game_folder(folder.path());
    ASSERT_TRUE(test::write_game_kit());
    ASSERT_TRUE(platform::platform_init(platform::BackendKind::sdl)) << platform::last_error();
    install_ports();
    ASSERT_EQ(init_game_data(), 0);
    ASSERT_EQ(init_display(1), 1);
    init_game();
    app_active = 1;
    ASSERT_FALSE(game_state.flags & GF_NO_SOUND) << "the disk device opens";
    ASSERT_EQ(music_director.enabled, 1) << "the kit's music folder is the disc";
    game_state.flags |= GF_SOUND_EFFECTS;
    game_state.sound_volume = 100;
    sound_port().music_set_volume(100);

    const uintmax_t before_intro = size_of(audio);
    intro_sm->switch_to();
    ASSERT_NE(smack_player.movie, nullptr) << "the intro film plays";
    pump_for(2000);
    const uintmax_t before_title = size_of(audio);
    smack_player.smack_close();
    title_sm->switch_to();
    ASSERT_EQ(music_director.current_list, MUSIC_LIST_TITLE);
    EXPECT_EQ(cd_mode(), MCI_MODE_PLAY);
    pump_for(2500);
    const uintmax_t end = size_of(audio);
    sound_port().music_close();
    sound_port().sound_close();
    platform::display_release();
    platform::window_destroy();
    platform::platform_shutdown();
    uninstall_ports();

    const std::vector<uint8_t> bytes = read_all(audio);
    // The device runs ahead of what it has written by a buffer or two: each part is taken from
    // a little after its start.
    const size_t lag = 22050 * 2 / 5;
    const Analysis intro = analyse(bytes, before_intro + lag, before_title);
    const Analysis title = analyse(bytes, before_title + lag, end);
    std::printf("intro: %zu samples, %zu sounding, %zu clipped; title: %zu samples, %zu sounding, %zu clipped\n",
                intro.samples, intro.sounding, intro.clipped, title.samples, title.sounding, title.clipped);
    ASSERT_GT(intro.samples, 22050u) << "the device wrote the intro's time";
    ASSERT_GT(title.samples, 22050u) << "the device wrote the title's time";
    EXPECT_GT(intro.sounding, intro.samples / 4) << "the film's sound is heard";
    EXPECT_GT(title.sounding, title.samples / 4) << "the title's music is heard";
    EXPECT_EQ(intro.clipped, 0u);
    EXPECT_EQ(title.clipped, 0u);
}

} // namespace
