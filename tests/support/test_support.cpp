#include "tests/support/test_support.h"

#include <algorithm>
#include <string>
#include <utility>

#include "app/ports.h"
#include "app/program.h"
#include "app/window_proc.h"
#include "shell/main_state.h"
#include "shell/cursor.h"
#include "shell/diagnostics.h"
#include "shell/input.h"
#include "shell/notice.h"
#include "shell/pump.h"
#include "shell/screen.h"
#include "shell/timers.h"
#include "world/startup_data.h"
#include "shell/surfaces.h"
#include "shell/widgets.h"
#include "tools/mkdata/kit.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace test {

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "halcy-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void TempFolder::write(const std::string& relative, const std::string& bytes) const {
    const std::filesystem::path p = std::filesystem::path(path_) / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

std::string TempFolder::read(const std::string& relative) const {
    std::ifstream in(std::filesystem::path(path_) / relative, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool TempFolder::exists(const std::string& relative) const {
    return std::filesystem::exists(std::filesystem::path(path_) / relative);
}

namespace {
intptr_t quiet_window_proc(uint32_t, uintptr_t, intptr_t) {
    return 0;
}
} // namespace

// The drawing target over the work surface belongs to one display: a test starts and ends
// without one, so no test draws into the pages of another's.
void forget_screen() {
    screen_bitmap = Bitmap{};
    screen_viewport = Viewport{};
    rect_set_empty(last_present_rect);
    cursor_uninstall();
    // A screen (or its widgets) that a test built on its own stack must not be drawn by the next
    // test's first whole-page redraw.
    current_sm = nullptr;
    current_widgets = nullptr;
    current_widget_count = 0;
    // A notice left up by one test would lie over the next one's pages.
    reset_notice();
    // Every test starts and ends with the null ports: no subsystem above its own is wired.
    uninstall_ports();
}

void HeadlessTest::SetUp() {
    forget_screen();
    // A test that left the program by the exit hook's throw left the pump it ended in marked busy: the
    // next test starts with a free pump, as a new process would.
    pump_busy = 0;
    busy_latch = 0;
    ASSERT_TRUE(platform::platform_init(platform::BackendKind::headless)) << platform::last_error();
    platform::set_game_folder(folder.path());
    platform::set_exit_hook(platform::throwing_exit_hook);
}

void HeadlessTest::TearDown() {
    forget_screen();
    for (FileStream** log : {&main_log, &debug_log, &combat_log})
        if (*log) {
            (*log)->close();
            *log = nullptr;
        }
    platform::platform_shutdown();
    platform::set_game_folder("");
    platform::set_exit_hook(nullptr);
}

void HeadlessTest::open_display() {
    ASSERT_TRUE(platform::window_create(quiet_window_proc, "test"));
    ASSERT_EQ(platform::display_create(), platform::DD_OK);
}

namespace {

// The test's record of reports: each code with its hint and whether the test named it.
struct Reported {
    int code;
    std::string hint;
    bool named;
};
std::vector<Reported> g_record;
// The recorder's window: the codes since it was made or cleared, and where each stands in the record.
std::vector<int> g_codes;
std::vector<size_t> g_window;

void record_code(int code, const char* hint) {
    g_window.push_back(g_record.size());
    g_record.push_back({code, hint ? hint : "", false});
    g_codes.push_back(code);
}

void clear_window() {
    g_codes.clear();
    g_window.clear();
}

// At a test's end every report it did not name fails it, with the code and its hint.
class UnnamedReportsFail : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { begin_test_reports(); }
    void OnTestEnd(const ::testing::TestInfo&) override {
        // Each code once, in the order first reported, with how often and its first hint.
        std::vector<std::pair<const Reported*, int>> unnamed;
        for (const Reported& r : g_record) {
            if (r.named) continue;
            auto same =
                std::find_if(unnamed.begin(), unnamed.end(), [&](const auto& u) { return u.first->code == r.code; });
            if (same == unnamed.end())
                unnamed.push_back({&r, 1});
            else
                ++same->second;
        }
        if (!unnamed.empty()) {
            std::string list;
            for (const auto& [r, times] : unnamed)
                list += "\n  EXCEPTION " + std::to_string(r->code) + (times > 1 ? " x" + std::to_string(times) : "") +
                        (r->hint.empty() ? "" : " (" + r->hint + ")");
            ADD_FAILURE() << "reported and not named by the test:" << list;
        }
        set_report_observer(nullptr);
        g_record.clear();
        clear_window();
        reset_reporter();
    }
};

[[maybe_unused]] const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new UnnamedReportsFail);
    return true;
}();

} // namespace

void begin_test_reports() {
    g_record.clear();
    clear_window();
    reset_reporter();
    set_report_observer(record_code);
}

ReportRecorder::ReportRecorder() {
    clear_window();
    reset_reporter();
    set_report_observer(record_code);
}
ReportRecorder::~ReportRecorder() {
    clear_window();
}
const std::vector<int>& ReportRecorder::codes() const {
    return g_codes;
}
bool ReportRecorder::saw(int code) const {
    bool seen = false;
    for (size_t at : g_window)
        if (g_record[at].code == code) seen = g_record[at].named = true;
    return seen;
}
::testing::AssertionResult ReportRecorder::were(const std::vector<int>& expected) const {
    if (g_codes != expected)
        return ::testing::AssertionFailure() << "reported " << ::testing::PrintToString(g_codes) << ", expected "
                                             << ::testing::PrintToString(expected);
    for (size_t at : g_window)
        g_record[at].named = true;
    return ::testing::AssertionSuccess();
}
int ReportRecorder::count(int code) const {
    int n = 0;
    for (size_t at : g_window)
        if (g_record[at].code == code) {
            g_record[at].named = true;
            ++n;
        }
    return n;
}
std::string ReportRecorder::hint_of(int code) const {
    std::string hint;
    for (size_t at : g_window)
        if (g_record[at].code == code) hint = g_record[at].hint;
    return hint;
}
void ReportRecorder::clear() {
    clear_window();
}

void HeadlessTest::open_game_window() {
    ASSERT_TRUE(platform::window_create(main_wnd_proc, "test"));
    ASSERT_EQ(platform::display_create(), platform::DD_OK);
    ASSERT_EQ(setup_back_buffer(), 0);
    drain_messages();
    app_active = 1;
    pump_busy = 0;
    idle_pending = 0;
    reset_input_state();
    reset_key_state();
    exit_game_handler = shutdown_program;
    clear_event_timers();
}

void HeadlessTest::open_logs() {
    ASSERT_TRUE(platform::ensure_game_folders());
    open_log_files();
    ASSERT_NE(main_log, nullptr);
}

std::vector<platform::Message> drain_messages() {
    std::vector<platform::Message> out;
    platform::Message m;
    while (platform::peek_message()) {
        platform::get_message(m);
        out.push_back(m);
    }
    return out;
}

bool write_game_kit() {
    namespace fs = std::filesystem;
    const char* kit = std::getenv("HALCY_TEST_KIT");
#ifdef HALCY_TEST_KIT_DEFAULT
    if (!kit || !*kit) kit = HALCY_TEST_KIT_DEFAULT;
#endif
    std::error_code ec;
    if (kit && *kit && fs::exists(fs::path(kit) / "kit.complete", ec)) {
        const fs::path target = platform::game_folder();
        bool ok = true;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(kit, ec)) {
            const fs::path relative = fs::relative(e.path(), kit, ec);
            if (relative == "kit.complete") continue;
            if (e.is_directory()) {
                fs::create_directories(target / relative, ec);
            } else {
                fs::create_directories((target / relative).parent_path(), ec);
                ok = fs::copy_file(e.path(), target / relative, fs::copy_options::overwrite_existing, ec) && ok;
            }
        }
        if (ok && !ec) return true;
    }
    return mkdata::write_all_data();
}

std::string page_changes_on_focus_redraw() {
    const std::vector<uint8_t> shown(screen_bitmap.pixels, screen_bitmap.pixels + 640 * 480);
    main_wnd_proc(platform::WM_ACTIVATEAPP, 0, 0);
    main_wnd_proc(platform::WM_ACTIVATEAPP, 1, 0);
    int differ = 0, first = -1;
    for (int i = 0; i < 640 * 480; ++i)
        if (shown[static_cast<size_t>(i)] != screen_bitmap.pixels[i] && differ++ == 0) first = i;
    if (differ == 0) return "";
    return std::to_string(differ) + " pixels, the first at " + std::to_string(first % 640) + "," +
           std::to_string(first / 640);
}

} // namespace test
