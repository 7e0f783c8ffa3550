// The game's sound on a real audio device in a real window (the program runs under Xvfb, with
// SDL's disk audio driver standing in for the sound card): a click on a message box's button,
// delivered as SDL input, plays the click through our mixer, and the device's output, silent
// before, is not silent after.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/window_proc.h"
#include "platform/platform.h"
#include "platform/screen_map.h"
#include "platform/sdl/sdl_backend.h"
#include "shell/fonts.h"
#include "shell/game_state.h"
#include "shell/popup.h"
#include "shell/pump.h"
#include "shell/sound_port.h"
#include "shell/surfaces.h"
#include "sound/game_sound.h"
#include "sound/rix.h"
#include "sound/sound_system.h"
#include "tests/support/test_support.h"
#include "tools/mkdata/kit.h"

namespace {

// Plays one button click through SDL's disk driver and judges the sound by the raw file that the
// driver writes. The test starts the platform, window, fonts and sound in that order, shows a
// popup and notes the file's size just before it pushes mouse events. That size splits the
// recording in two: the bytes before it must all be silence, and at least one after it must
// differ. The file is read back whole only after sound and platform have shut down.
std::vector<uint8_t> read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SoundWindow, AClickOnAButtonIsHeardFromTheAudioDevice) {
    test::TempFolder folder;
    // SDL takes the driver and its output file from the environment when audio starts, so the
    // variables are set before the platform and the sound.
    const std::string audio = folder.path() + "/audio.raw";
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", audio.c_str(), 1);
    ::setenv("SDL_DISKAUDIODELAY", "2", 1);
    platform::set_game_folder(folder.path());
    ASSERT_TRUE(mkdata::write_palette_data() && mkdata::write_font_data() && mkdata::write_shape_data() &&
                mkdata::write_sound_data());
    ASSERT_TRUE(platform::platform_init(platform::BackendKind::sdl)) << platform::last_error();
    ASSERT_TRUE(platform::window_create(main_wnd_proc, "sound test"));
    ASSERT_EQ(platform::display_create(), platform::DD_OK);
    ASSERT_EQ(setup_back_buffer(), 0);
    ASSERT_EQ(load_fonts(), 1);
    init_game_options();
    game_state.sound_volume = 100;
    app_active = 1;
    // The slot is filled before sound_init, which is called through the port.
    sound_slot.install(&game_sound());
    sound_port().sound_init();
    ASSERT_FALSE(game_state.flags & GF_NO_SOUND) << "the disk device opens";
    // The cast also gives null when there is no output at all, so that case fails here too.
    ASSERT_NE(dynamic_cast<sound::MixerOutput*>(rix.output), nullptr) << "our mixer, not the null output";

    PopupSM popup;
    popup.build_controls();
    popup.popup_set_text("Sound check.");
    popup.popup_set_action(POPUP_NOTHING);
    popup.switch_to();
    const Widget& button = popup.widgets[1];
    int w = 0, h = 0;
    ASSERT_TRUE(platform::sdl::window_size(w, h));
    const platform::ScreenPlacement p = platform::place_screen(w, h);
    // Game coordinates become window pixels, multiplied before the integer division. On a 640-wide
    // screen shown 1280 wide from p.x 0, a button at x 100 of width 60 gives 130 * 1280 / 640 =
    // 260; dividing first would give 0.
    const int wx = p.x + (button.x + button.width / 2) * p.width / platform::SCREEN_WIDTH;
    const int wy = p.y + (button.y + 4) * p.height / platform::SCREEN_HEIGHT;

    std::error_code ec;
    // On failure this is the largest uintmax_t, which the size check at the end rejects.
    const uintmax_t silent_until = std::filesystem::file_size(audio, ec);
    // The motion comes first so that the pointer is on the button when the press arrives.
    for (const Uint32 type : {SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.windowID = platform::sdl::window_id();
            e.motion.x = wx;
            e.motion.y = wy;
        } else {
            e.button.windowID = platform::sdl::window_id();
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = wx;
            e.button.y = wy;
        }
        SDL_PushEvent(&e);
    }
    // The game's own loop takes the input; then the click plays out (bounded wait on the device).
    bool clicked = false;
    for (int pass = 0; pass < 2000 && !clicked; ++pass) {
        pump_messages();
        for (const sound::SampleStart& s : rix.output->starts())
            clicked = clicked || s.id == 1;
        if (!clicked) SDL_Delay(1);
    }
    ASSERT_TRUE(clicked) << "the button's click started";
    for (int polls = 0; polls < 5000 && RixSamplePlaying(1); ++polls)
        SDL_Delay(1);
    // A sample that has ended in the mixer may still be on its way to the file, so 8192 more bytes
    // are awaited.
    const uintmax_t wanted = std::filesystem::file_size(audio, ec) + 8192;
    for (int polls = 0; polls < 5000 && std::filesystem::file_size(audio, ec) < wanted; ++polls)
        SDL_Delay(1);
    sound_port().sound_close();
    sound_slot.install(nullptr);
    release_fonts();
    platform::display_release();
    platform::window_destroy();
    platform::platform_shutdown();

    const std::vector<uint8_t> bytes = read_all(audio);
    // This also keeps the split point inside the vector for the iterators below.
    ASSERT_GT(bytes.size(), silent_until);
    // 8-bit unsigned output: 128 is silence.
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(silent_until), [](uint8_t b) {
        return b == 128;
    })) << "nothing sounded before the click";
    EXPECT_TRUE(std::any_of(bytes.begin() + static_cast<std::ptrdiff_t>(silent_until), bytes.end(), [](uint8_t b) {
        return b != 128;
    })) << "the click was heard";
}

} // namespace
