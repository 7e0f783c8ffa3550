// Shared test fixtures: the headless platform with its virtual clock and scripted input, a private
// game folder, and the exit hook that turns ending the program into an exception.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "shell/port.h"
#include "shell/screen.h"

namespace test {

// A fresh, empty folder under the system's temporary folder, removed again on destruction.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }
    // Writes a file (folders created as needed) at a path relative to the folder, with '/' separators.
    void write(const std::string& relative, const std::string& bytes) const;
    std::string read(const std::string& relative) const;
    bool exists(const std::string& relative) const;

private:
    std::string path_;
};

// Forgets the drawing target, the cursor, the screen and widgets on show, a notice left up and the
// installed ports: no test draws into or through what another test built.
void forget_screen();

// Installs a port in its slot for as long as the guard lives, then puts back what the slot held
// before: a port that a test made on its own stack is never called through once it is gone,
// whichever way the test leaves the scope (a failed assertion returns early).
template <typename Port> class InstalledPort {
public:
    InstalledPort(PortSlot<Port>& slot, std::type_identity_t<Port>* port) : slot_(slot), before_(&slot.get()) {
        slot.install(port);
    }
    ~InstalledPort() { slot_.install(before_); }
    InstalledPort(const InstalledPort&) = delete;
    InstalledPort& operator=(const InstalledPort&) = delete;

private:
    PortSlot<Port>& slot_;
    Port* before_;
};

// Starts the headless back end in a private game folder, with the throwing exit hook.
class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Creates the window and the display.
    void open_display();
    // The game's own window and display as start-up leaves them: the window procedure, the screen
    // drawing target, an active application with no input, timers or idle work pending.
    void open_game_window();
    // Opens the three logs in the test's game folder, as start-up does; TearDown closes them.
    void open_logs();
    TempFolder folder;
};

// Every report_exception code of the test running now is kept from its start to its end. A code the
// test did not name as expected fails the test at its end: a report is a fault unless the test
// is about it. A recorder is the test's window onto them: it sees the codes reported since it was
// made or last cleared, and it names codes as expected through saw() and were(). Clearing the
// window names nothing: a cleared code still fails the test unless it was named.
class ReportRecorder {
public:
    ReportRecorder();
    ~ReportRecorder();
    ReportRecorder(const ReportRecorder&) = delete;
    ReportRecorder& operator=(const ReportRecorder&) = delete;
    // The codes in the window, in the order reported; reading them names none.
    const std::vector<int>& codes() const;
    // Whether the code is in the window; when it is, every report of it there is named as expected.
    bool saw(int code) const;
    // Whether the window holds exactly these codes in this order; when it does, they are named.
    ::testing::AssertionResult were(const std::vector<int>& expected) const;
    // How often the code is in the window; its reports there are named as expected.
    int count(int code) const;
    // The hint given with the last report of the code in the window ("" when none).
    std::string hint_of(int code) const;
    // Empties the window (the codes stay in the test's record, named or not).
    void clear();
};

// Starts the record of a test's reports afresh, with a reporter that has written nothing yet. The
// listener of every test program calls it when a test starts; a program's own listener that
// resets more calls it again last, so that nothing its reset reports counts against the test.
void begin_test_reports();

// Expects nothing reported at all: an ordinary game, the computer's turns on planets not shown
// included, trips no assertion.
inline void expect_no_reports(const ReportRecorder& recorder) {
    for (int code : recorder.codes())
        ADD_FAILURE() << "EXCEPTION " << code;
}

// The map screen current, as the program has it while turn control plays a game: a computer's moves
// are made with it on screen. A bare screen without widgets stands for it in the tests that build no
// screens, so that nothing is drawn into fields that are not there: show() makes it the map screen
// and the current one (after the fixture's set-up, which starts from no screen); the screens found
// then are restored at its end.
class MapScreenShown final : public ScreenSM {
public:
    void show() {
        main_ = main_sm;
        current_ = current_sm;
        main_sm = current_sm = this;
    }
    ~MapScreenShown() override {
        if (main_sm == this) main_sm = main_;
        if (current_sm == this) current_sm = current_;
    }
    MapScreenShown() = default;
    MapScreenShown(const MapScreenShown&) = delete;
    MapScreenShown& operator=(const MapScreenShown&) = delete;
    void build_controls() override {}
    void switch_to() override { current_sm = this; }
    void btn_up(int) override {}
    const char* help_text(int) override { return nullptr; }
    void left_btn_down(int) override {}

private:
    ScreenSM* main_ = nullptr;
    ScreenSM* current_ = nullptr;
};

// Writes the sample data kit into the current game folder, as mkdata::write_all_data() does. The
// build writes the kit once into its folder test-kit, or HALCY_TEST_KIT names another (with a
// "kit.complete" mark when every file was written); when it is there its files are copied, which is much quicker than
// drawing and encoding them again in every test. Tests of the kit writers call them directly.
bool write_game_kit();

// Messages taken from the queue until it is empty.
std::vector<platform::Message> drain_messages();

// What of the page on screen a whole-page redraw changes (the window losing and taking the focus
// again, which draws the page anew from what the program holds): "" when nothing, else how many
// pixels and where the first is.
std::string page_changes_on_focus_redraw();

} // namespace test
