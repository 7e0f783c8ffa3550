// SIGINT and SIGTERM end the program wherever it waits: the handler notes the signal, and the
// message and wait calls and the error box's wait end the process as the signal would, so that the
// parent sees the signal's usual status. (Death tests: each case runs in a child process.)
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/error_box.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"

using namespace platform;

namespace {

class StopSignals : public test::HeadlessTest {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        HeadlessTest::SetUp();
        ASSERT_TRUE(window_create([](uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; }, "t"));
    }
};

// Where the box process writes its own id, so that the test can see it went with the program.
std::string g_box_pid_file;

// A box that no player closes: it has the program signalled, then waits for ever.
bool box_that_waits(const char*, const char*) {
    std::ofstream(g_box_pid_file) << getpid();
    kill(getppid(), SIGTERM);
    for (;;)
        pause();
}

bool process_gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_field, name, state;
    if (!(stat >> pid_field >> name >> state)) return true;
    return state == "Z" || state == "X";
}

} // namespace

TEST_F(StopSignals, EveryWaitOfTheProgramEndsItAsTheSignalWould) {
    const struct {
        const char* wait;
        void (*run)();
    } waits[] = {
        {"peek_message", [] { peek_message(); }},
        {"get_message",
         [] {
             Message m;
             while (get_message(m)) {
             }
         }},
        {"wait_for_event", [] { wait_for_event(1000); }},
        {"sleep_ms", [] { sleep_ms(1000); }},
    };
    for (const int sig : {SIGINT, SIGTERM}) {
        const std::string name = sig == SIGINT ? "SIGINT" : "SIGTERM";
        for (const auto& w : waits) {
            SCOPED_TRACE(std::string(w.wait) + " " + name);
            EXPECT_EXIT(
                {
                    install_stop_signals();
                    raise(sig);
                    if (stop_signal() != sig) std::_Exit(3);
                    w.run();
                    std::_Exit(0);
                },
                testing::KilledBySignal(sig), "halcy: ended by " + name);
        }
    }
}

TEST_F(StopSignals, ASignalWhileTheErrorBoxIsUpEndsTheProgramAndTheBox) {
    // Forked without running the test again, so that the box writes into this test's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    g_box_pid_file = folder.path() + "/box.pid";
    EXPECT_EXIT(
        {
            install_stop_signals();
            wait_for_box(box_that_waits, "Halcyra", "The game cannot start");
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGTERM), "halcy: ended by SIGTERM");
    std::ifstream in(g_box_pid_file);
    pid_t box = 0;
    ASSERT_TRUE(in >> box) << "the box ran";
    EXPECT_TRUE(process_gone(box)) << "the box went with the program";
}

TEST_F(StopSignals, ABoxClosedByThePlayerLetsTheProgramGoOn) {
    EXPECT_EXIT(
        {
            install_stop_signals();
            wait_for_box([](const char*, const char*) { return true; }, "Halcyra", "closed at once");
            std::_Exit(7);
        },
        testing::ExitedWithCode(7), "");
}

// Where the window system cannot show the box (no display, no helper program to show it through)
// or the box's process dies, the message is not lost: the standard error says that the box could
// not be shown, with the title and the whole text. A box shown says nothing more there.
TEST_F(StopSignals, ABoxThatCannotBeShownLeavesItsWholeTextOnTheStandardError) {
    const char* text = "The game cannot start: it cannot read the file shapes\\hy_units.dat.\n\nReason: it is missing";
    const std::string said = "halcy: the error box could not be shown; it said:\nHalcyra: The game cannot start: it "
                             "cannot read the file shapes.hy_units.dat.\n\nReason: it is missing\n";
    const struct {
        const char* name;
        BoxShower show;
        std::string stderr_pattern;
    } cases[] = {
        {"the window system refuses it", [](const char*, const char*) { return false; }, said},
        {"its process dies",
         [](const char*, const char*) {
             raise(SIGKILL);
             return true;
         },
         said},
        {"shown and closed", [](const char*, const char*) { return true; }, "^$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                show_box_or_say_why(c.show, "Halcyra", text);
                std::_Exit(0);
            },
            testing::ExitedWithCode(0), c.stderr_pattern);
    }
}
