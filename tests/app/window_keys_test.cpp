// The game's window on the SDL back end (its dummy video driver: a window that shows nothing, with no
// display needed): what a player's keys and typing give in a window as opposed to a test's run.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/window_proc.h"
#include "platform/platform.h"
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

} // namespace
