// The game's window on the SDL back end (its dummy video driver: a window that shows nothing, with no
// display needed): what a player's keys and typing give in a window as opposed to a test's run.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/window_proc.h"
#include "platform/platform.h"
#include "platform/text_input.h"
#include "shell/input.h"
#include "shell/pcx.h"
#include "tests/support/test_support.h"

namespace {

// Sets an environment variable (null: removes it) for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

class SdlGameWindow : public test::HeadlessTest {
protected:
    // The game's window on the SDL back end in place of the headless one the fixture started.
    void open_sdl_window() {
        ASSERT_TRUE(platform::platform_init(platform::BackendKind::sdl)) << platform::last_error();
        open_game_window();
    }
    void TearDown() override {
        SDL_SetModState(KMOD_NONE);
        HeadlessTest::TearDown();
    }
    ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    ScopedEnv headless{"HALCY_HEADLESS", nullptr};
};

// Shift+F8 writes the page; the view report beside it names every unit of every race, so only a run
// under test writes it: a window marked HALCY_TEST=1. A player's window writes none, whatever test
// switches its environment holds (the probe folder included, which such a program ignores).
TEST_F(SdlGameWindow, ShiftF8WritesTheViewReportOnlyInARunUnderTest) {
    open_sdl_window();
    if (HasFatalFailure()) return;
    struct Case {
        const char* test;
        const char* probe;
        bool report;
    };
    const Case cases[] = {
        {nullptr, folder.path().c_str(), false},
        {"0", folder.path().c_str(), false},
        {nullptr, nullptr, false},
        {"1", nullptr, true},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("HALCY_TEST=") + (c.test ? c.test : "(none)") + (c.probe ? " with a probe" : ""));
        ScopedEnv test_switch("HALCY_TEST", c.test);
        ScopedEnv probe("HALCY_PROBE_DIR", c.probe);
        SDL_SetModState(KMOD_LSHIFT);
        main_wnd_proc(platform::WM_KEYDOWN, platform::VK_F8, 1);
        SDL_SetModState(KMOD_NONE);
        const std::string page = "dump" + std::to_string(number) + ".pcx";
        const std::string report = "dump" + std::to_string(number) + ".view";
        EXPECT_TRUE(folder.exists(page));
        EXPECT_EQ(folder.exists(report), c.report);
        ++number;
    }
}

// SDL's text input reaches the game as WM_CHAR in the game's 8-bit set, after the key that typed it:
// each character of Latin-1 as its code, and nothing for a character the set lacks, a control
// character or a broken sequence.
TEST_F(SdlGameWindow, TypedTextArrivesAsTheCharactersOfTheGamesSet) {
    open_sdl_window();
    if (HasFatalFailure()) return;
    struct Case {
        const char* utf8;
        std::vector<uintptr_t> chars;
    };
    const Case cases[] = {
        {"!", {'!'}},
        {"A!B,C?d@2", {'A', '!', 'B', ',', 'C', '?', 'd', '@', '2'}},
        {"\xc3\xa4\xc3\x9f", {0xE4, 0xDF}}, // a umlaut, sharp s
        {"a\xe2\x82\xac"
         "b",
         {'a', 'b'}},               // the euro sign is not in the set
        {"\xf0\x9f\x99\x82", {}},   // nor is an emoji
        {"x\x80y\xc3", {'x', 'y'}}, // a stray continuation byte, a cut sequence
        {"\xc2\x85\x7f\t", {}},     // control characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        test::drain_messages();
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        SDL_strlcpy(e.text.text, c.utf8, sizeof e.text.text);
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        std::vector<uintptr_t> got;
        for (const platform::Message& m : test::drain_messages())
            if (m.message == platform::WM_CHAR) got.push_back(m.wparam);
        EXPECT_EQ(got, c.chars);
    }
}

} // namespace
