#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/window_proc.h"
#include "platform/headless/headless.h"
#include "shell/data_check.h"
#include "shell/diagnostics.h"
#include "shell/popup.h"
#include "tools/mkdata/kit.h"
#include "app/program.h"
#include "shell/pump.h"
#include "shell/net_port.h"
#include "shell/sound_port.h"
#include "shell/surfaces.h"
#include "shell/timers.h"
#include "world/byte_io.h"
#include "world/city_names.h"
#include "world/game_state.h"
#include "world/map_files.h"
#include "world/scenarios.h"
#include "world/unit_types.h"
#include "tests/support/test_support.h"

using namespace platform;
namespace hl = platform::headless;

namespace {

std::vector<std::string> g_calls;

// The per-pass steps of the music and the network, recorded in the order the pump runs them. (The
// film player's step is the shell's own and runs before them; the video player tests show it.)
struct MusicRecorder : SoundPort {
    void music_tick() override { g_calls.push_back("music"); }
} g_music;
struct NetworkRecorder : NetPort {
    int MPP_check_messages() override {
        g_calls.push_back("network");
        return 0;
    }
} g_network;

class Pump : public test::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        open_game_window();
        g_calls.clear();
        sound_slot.install(&g_music);
        net_slot.install(&g_network);
    }
    void TearDown() override {
        sound_slot.install(nullptr);
        net_slot.install(nullptr);
        HeadlessTest::TearDown();
    }
    test::ReportRecorder recorder;
};

const std::vector<std::string> kEveryPass = {"music", "network"};

} // namespace

TEST_F(Pump, HandlesOneMessagePerStepAndServesEveryPass) {
    post_message(WM_KEYDOWN, 'A', 1);
    post_message(WM_KEYUP, 'A', 1);
    post_message(WM_MOUSEMOVE, 0, 0);
    EXPECT_EQ(pump_messages(), 0);
    EXPECT_EQ(g_calls, kEveryPass);
    EXPECT_EQ(test::drain_messages().size(), 2u);
    EXPECT_EQ(pump_busy, 0);
}

TEST_F(Pump, APendingPopupIsShownOnTheNextPassEvenWhenInactive) {
    ASSERT_TRUE(test::write_game_kit()) << "the box's pictures";
    PopupSM popup;
    popup.build_controls();
    popup.popup_set_text("A unit was destroyed.");
    pending_popup = &popup;
    app_active = 0;
    EXPECT_EQ(pump_messages(), 0);
    EXPECT_EQ(pending_popup, nullptr);
    EXPECT_EQ(current_sm, &popup);
    current_sm = nullptr;
}

TEST_F(Pump, TheQuitMessageReturnsMinusOneAndLeavesThePumpFree) {
    post_quit_message(0);
    EXPECT_EQ(pump_messages(), -1);
    EXPECT_EQ(pump_busy, 0);
    EXPECT_TRUE(g_calls.empty()) << "a quit step ends at once";
}

TEST_F(Pump, AnInactiveApplicationPollsNoTimersButServesThePass) {
    start_event_timer(4, 0, &idle_pending, 0x80);
    app_active = 0;
    EXPECT_EQ(pump_messages(), 0);
    EXPECT_EQ(idle_pending, 0u) << "the due timer was not even polled";
    EXPECT_EQ(g_calls, kEveryPass);
    app_active = 1;
    g_calls.clear();
    hl::advance_time(5);
    EXPECT_EQ(pump_messages(), 0);
    EXPECT_EQ(idle_pending, 0u) << "the timer fired and the idle processing took its bit";
    EXPECT_EQ(g_calls, kEveryPass);
}

TEST_F(Pump, WaitingForNothingSleepsUntilTheNextTimerNotLonger) {
    start_event_timer(2, 500, &idle_pending, 0x40);
    const uint32_t start = tick_count();
    for (int i = 0; i < 200 && tick_count() - start < 500; ++i)
        pump_messages();
    EXPECT_EQ(tick_count() - start, 500u) << "the pump slept in steps that end exactly at the due time";
}

TEST_F(Pump, AnInactiveApplicationWithWorkDueSleepsInsteadOfSpinning) {
    // A timer long overdue and idle work pending: neither is served while the window is inactive,
    // so the pump must sleep, for the same slices as an active pump waiting for nothing, and the
    // pumping delay likewise.
    start_event_timer(4, 5, &idle_pending, 0x80);
    hl::advance_time(100);
    idle_pending = 0x1;
    app_active = 0;
    const uint32_t start = tick_count();
    int passes = 0;
    for (; passes < 1000 && tick_count() - start < 200; ++passes)
        pump_messages();
    EXPECT_GE(tick_count() - start, 200u);
    EXPECT_LE(passes, static_cast<int>(200 / MAX_IDLE_WAIT) + 1);
    EXPECT_EQ(idle_pending, 0x1u) << "the work waits for the window to come back";
    g_calls.clear();
    EXPECT_GE(delay_ms(100, 1, 0), 100u);
    EXPECT_LE(std::count(g_calls.begin(), g_calls.end(), "video"), 100 / 10 + 2) << "pumping passes of the delay";
    app_active = 1;
    idle_pending = 0;
    clear_event_timers();
}

TEST_F(Pump, ANestedPumpIsReportedButServed) {
    pump_busy = 1;
    EXPECT_EQ(pump_messages(), 0);
    EXPECT_TRUE(recorder.were({3927}));
    EXPECT_EQ(pump_busy, 0);
}

TEST_F(Pump, EscAndShiftedFunctionKeysQuitPlainOnesDoNot) {
    // F9 alone, and F9 after a Shift that was released while another window had the focus.
    hl::script_key(VK_F9);
    hl::script_key_down(VK_SHIFT);
    hl::script_activate(false);
    hl::script_activate(true);
    hl::script_key(VK_F9);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(pump_messages(), 0);
    EXPECT_TRUE(window_exists());

    hl::script_key_down(VK_SHIFT);
    hl::script_key_down(VK_F12);
    EXPECT_THROW(for (int i = 0; i < 10; ++i) pump_messages(), ProcessExit);
    EXPECT_FALSE(window_exists());
    // The game's process ends inside that pass; here it is left by the exit hook's throw, and the
    // pump is free again as a new process's would be.
    pump_busy = 0;

    ASSERT_TRUE(window_create(main_wnd_proc, "t"));
    hl::script_key(VK_ESCAPE);
    EXPECT_THROW(for (int i = 0; i < 10; ++i) pump_messages(), ProcessExit);
    pump_busy = 0;
}

TEST_F(Pump, DestroyingTheWindowShowsThePointerAndPostsQuit) {
    show_system_cursor(false);
    window_destroy();
    EXPECT_TRUE(hl::system_cursor_shown());
    EXPECT_EQ(pump_messages(), -1);
}

TEST_F(Pump, InitGameTurnsStartingLevelsOfZeroIntoOne) {
    ASSERT_TRUE(test::write_game_kit());
    init_game_options();
    const uint16_t levels[7] = {0, 1, 2, 0, 4, 3, 0};
    std::copy(levels, levels + 7, game_state.war_setup.RP);
    init_game();
    const uint16_t want[7] = {1, 1, 2, 1, 4, 3, 1};
    EXPECT_TRUE(std::equal(want, want + 7, game_state.war_setup.RP));
    EXPECT_TRUE(recorder.codes().empty());
}

// The program itself, headless, through its real entry point: it starts, writes its diagnostic
// output, runs the state machine and shuts down when the script quits.
namespace {

struct RunResult {
    int exit_code = -1;
    std::string log;
    // The two auto-save slots, which take the End Turns of a local human in turn.
    std::string first_autosave, second_autosave;
    // "log\combat.log": the combat and purchase lines of the game played.
    std::string combat_log;
    // The pages Shift+F8 wrote (dump0.pcx, dump1.pcx, ...), as colour indexes, 640 x 480 each.
    std::vector<std::vector<uint8_t>> pages;
    // The view report written beside each page (dump0.view, ...): what the world held and showed.
    std::vector<std::string> views;
};

// The colour indexes of a 640 x 480 screen dump (run-length coded, one plane); empty when the file is
// not such a dump.
std::vector<uint8_t> dump_pixels(const std::string& file) {
    std::vector<uint8_t> pixels;
    if (file.size() < 128 + 769) return pixels;
    const auto* data = reinterpret_cast<const uint8_t*>(file.data());
    const size_t end = file.size() - 769;
    for (size_t i = 128; i < end && pixels.size() < 640u * 480u;) {
        const uint8_t b = data[i++];
        if (b >= 0xC0 && i < end)
            pixels.insert(pixels.end(), b & 0x3F, data[i++]);
        else
            pixels.push_back(b);
    }
    if (pixels.size() < 640u * 480u) pixels.clear();
    pixels.resize(std::min<size_t>(pixels.size(), 640u * 480u));
    return pixels;
}

// The data set the build wrote beside the program, copied into a test's game folder.
void copy_game_data(const test::TempFolder& home) {
    const auto game = std::filesystem::path(HALCY_BINARY).parent_path();
    for (const auto& entry : std::filesystem::directory_iterator(game)) {
        const auto name = entry.path().filename();
        if (name == "halcy" || name == "log" || name == "save") continue;
        std::filesystem::copy(entry.path(), std::filesystem::path(home.path()) / name,
                              std::filesystem::copy_options::recursive);
    }
}

// The report codes a program's log holds ("EXCEPTION 123" lines), in their order.
std::vector<int> report_codes_in(const std::string& log) {
    std::vector<int> codes;
    static const std::string mark = "EXCEPTION ";
    for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
        if (at > 0 && log[at - 1] != '\n') continue;
        const size_t digits = at + mark.size();
        if (digits < log.size() && log[digits] >= '0' && log[digits] <= '9') codes.push_back(std::atoi(&log[digits]));
    }
    return codes;
}

// Fails the test for every report in a run's log whose code the test did not name: a run of the
// program trips no assertion that the test does not ask for.
void expect_only_named_reports(const std::string& log, const std::vector<int>& named) {
    for (const int code : report_codes_in(log))
        if (std::find(named.begin(), named.end(), code) == named.end())
            ADD_FAILURE() << "EXCEPTION " << code << " in the program's log\n" << log;
}

// `config` becomes the game folder's "log\halcy.cfg" when it is not empty. The run's log may hold
// the reports of `named_codes` only.
// A run that is still going after `limit_seconds` (0: no limit) of real time is ended by SIGALRM: its
// exit code is then -1.
RunResult run_program(const std::string& script, const std::string& log_file_in_place_of_folder = "",
                      const std::string& config = "", const std::vector<int>& named_codes = {},
                      unsigned limit_seconds = 0) {
    test::TempFolder home;
    home.write("script.txt", script);
    if (!log_file_in_place_of_folder.empty()) home.write("log", log_file_in_place_of_folder);
    if (!config.empty()) home.write("log/halcy.cfg", config);
    copy_game_data(home);
    RunResult result;
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("HALCY_HEADLESS", "1", 1);
        setenv("HALCY_HOME", home.path().c_str(), 1);
        setenv("HALCY_SCRIPT", (home.path() + "/script.txt").c_str(), 1);
        if (limit_seconds) alarm(limit_seconds);
        execl(HALCY_BINARY, HALCY_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (log_file_in_place_of_folder.empty()) result.log = home.read("log/halcy.out");
    expect_only_named_reports(result.log, named_codes);
    if (home.exists("log/combat.log")) result.combat_log = home.read("log/combat.log");
    if (home.exists("save/game6.sav")) result.first_autosave = home.read("save/game6.sav");
    if (home.exists("save/game7.sav")) result.second_autosave = home.read("save/game7.sav");
    for (int n = 0; home.exists("dump" + std::to_string(n) + ".pcx"); ++n)
        result.pages.push_back(dump_pixels(home.read("dump" + std::to_string(n) + ".pcx")));
    for (int n = 0; home.exists("dump" + std::to_string(n) + ".view"); ++n)
        result.views.push_back(home.read("dump" + std::to_string(n) + ".view"));
    return result;
}

} // namespace

namespace {

// The data set the build wrote beside the program, linked into a test's game folder: as a copy for
// the program, which only reads it, at a fraction of a copy's cost. The folder that holds `file` is
// linked file by file, so that the file can be replaced by a damaged copy in the test's folder alone.
void link_game_data(const test::TempFolder& home, const std::string& file) {
    namespace fs = std::filesystem;
    const fs::path game = fs::path(HALCY_BINARY).parent_path();
    const fs::path within = fs::path(file).parent_path();
    const std::function<void(const fs::path&)> link = [&](const fs::path& relative) {
        for (const auto& entry : fs::directory_iterator(game / relative)) {
            const fs::path name = relative / entry.path().filename();
            if (relative.empty() && (name == "halcy" || name == "log" || name == "save")) continue;
            const std::string inside = within.string(), here = name.string();
            const bool holds_file = entry.is_directory() && inside.compare(0, here.size(), here) == 0 &&
                                    (inside.size() == here.size() || inside[here.size()] == '/');
            if (holds_file) {
                fs::create_directories(fs::path(home.path()) / name);
                link(name);
            } else {
                fs::create_symlink(entry.path(), fs::path(home.path()) / name);
            }
        }
    };
    link(fs::path());
}

// What a run of the program on a damaged copy of the data kit showed: its status, its standard
// error (where the headless program writes its error box), its log and whether the input script's
// `until` found its text on the screen.
struct DamagedRun {
    int status = -1;
    std::string err, log;
    std::vector<int> codes; // the reports in the log
    bool screen_said = false;
};

// What becomes of a file of the kit: its damaged bytes from its whole ones, or none (removed).
using Damage = std::function<std::optional<std::string>(const std::string& whole)>;

// Runs the program on a copy of the kit whose `file` (a path under the game folder) is damaged,
// with an input script that ends with `until <screen_text>`, a signal and a close when screen_text
// is given.
DamagedRun run_with_damaged_file(const std::string& file, const Damage& damage, const std::string& script,
                                 const std::string& screen_text = "") {
    test::TempFolder home;
    link_game_data(home, file);
    std::string full_script = script;
    if (!screen_text.empty()) full_script += "until " + screen_text + "\nsignal said\n";
    home.write("script.txt", full_script + "wait 100\nclose\n");
    // The link goes, and the damaged copy takes its place: the kit's own file stays whole.
    const std::string whole = home.read(file);
    std::filesystem::remove(std::filesystem::path(home.path()) / file);
    if (const std::optional<std::string> damaged = damage(whole)) home.write(file, *damaged);
    const std::string err_file = home.path() + "/stderr.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen(err_file.c_str(), "w", stderr)) _exit(126);
        setenv("HALCY_HEADLESS", "1", 1);
        setenv("HALCY_HOME", home.path().c_str(), 1);
        setenv("HALCY_SCRIPT", (home.path() + "/script.txt").c_str(), 1);
        setenv("HALCY_SIGNALS", home.path().c_str(), 1);
        // A text that never shows would hold the script: the run is ended then.
        alarm(120);
        execl(HALCY_BINARY, HALCY_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    DamagedRun run;
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = home.read("stderr.txt");
    if (home.exists("log/halcy.out")) run.log = home.read("log/halcy.out");
    run.codes = report_codes_in(run.log);
    run.screen_said = home.exists("said");
    return run;
}

// The same with `file` removed, or cut to its first half.
DamagedRun run_with_damaged_file(const std::string& file, bool remove, const std::string& script,
                                 const std::string& screen_text = "") {
    return run_with_damaged_file(
        file,
        [remove](const std::string& whole) -> std::optional<std::string> {
            if (remove) return std::nullopt;
            return whole.substr(0, whole.size() / 2);
        },
        script, screen_text);
}

// The logical name of a path under the game folder.
std::string logical_name(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

} // namespace

// A start-up that cannot read one of the files every screen draws from says on the standard error
// which file, spelt as it is on disk, and why: the palette removed, the purchase and landing
// screens' pictures cut to half.
TEST(Program, AStartUpThatCannotReadAFileNamesItOnTheStandardError) {
    const struct {
        const char* file;
        bool remove; // else cut to half
        const char* said;
    } cases[] = {
        {"palette.bmp", true, "halcy: cannot read palette.bmp: no such file"},
        {"shapes/purch.shp", false, "halcy: cannot read shapes\\purch.shp: "},
        {"shapes/landing.shp", false, "halcy: cannot read shapes\\landing.shp: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const DamagedRun r = run_with_damaged_file(c.file, c.remove, "wait 100\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("PALETTE.BMP"), std::string::npos) << r.err;
        EXPECT_NE(r.log.find(std::string(c.said).substr(7)), std::string::npos) << "the log says it too";
    }
}

// Every data file the program reads at start-up, missing or cut to half, stops the start-up before
// any game: the error box (written on the standard error without a display) names the file and the
// reason, the log names it too, and the program ends with status 1 before its game begins.
TEST(Program, EachStartUpDataFileMissingOrCutInHalfStopsTheStartNamingIt) {
    std::vector<std::string> files = {PALETTE_FILE_NAME, UNIT_TYPE_FILE};
    for (const char* font : REQUIRED_FONT_FILES)
        files.push_back(font);
    for (const RequiredShapeFile& shape : REQUIRED_SHAPE_FILES)
        files.push_back(shape.path);
    files.push_back(BATTLE_TEXT_FILES[0]);
    for (const std::string& logical : files) {
        std::string path = logical;
        for (char& c : path)
            if (c == '\\') c = '/';
        for (const bool remove : {true, false}) {
            SCOPED_TRACE(logical + (remove ? " missing" : " cut in half"));
            const DamagedRun r = run_with_damaged_file(path, remove, "wait 100\n");
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(
                r.err.find("Halcyra: The game cannot start: it cannot read the file " + logical + ".\n\nReason: "),
                std::string::npos)
                << r.err;
            EXPECT_NE(r.log.find("cannot read " + logical + ": "), std::string::npos) << r.log;
            EXPECT_EQ(r.log.find("Smacker File"), std::string::npos) << "not even the intro began\n" << r.log;
        }
    }
}

// A start-up file that is whole but holds what the game cannot use stops the start-up as a missing
// one does, naming the file and the reason: the city names cut at a line end (the last race would
// run short of names), a unit type with a field out of the range the rules read it in.
TEST(Program, EachStartUpDataFileWithDamagedContentStopsTheStartNamingIt) {
    // The unit-type file with word `word` of its first record set to `value`.
    const auto unit_field = [](int word, int32_t value) -> Damage {
        return [word, value](const std::string& whole) -> std::optional<std::string> {
            std::string bytes = whole;
            const size_t at = UNIT_TYPE_FILE_HEADER_SIZE + static_cast<size_t>(word) * 4;
            for (int i = 0; i < 4; ++i)
                bytes[at + static_cast<size_t>(i)] = static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
            return bytes;
        };
    };
    const struct {
        const char* file;
        Damage damage;
        std::string reason;
        std::vector<int> codes; // reported on the way
    } cases[] = {
        {"shapes/citynam.txt",
         [](const std::string& whole) -> std::optional<std::string> {
             size_t at = 0;
             for (int line = 0; line < 266 && at != std::string::npos; ++line)
                 at = whole.find('\n', at) + 1;
             return whole.substr(0, at);
         },
         "it holds 26 names for race 6 (lines starting with X), 40 expected",
         {}},
        {"shapes/hy_units.dat", unit_field(8, 100), "its record 0 has the movement 100, out of range 0 to 99", {3799}},
        {"shapes/hy_units.dat",
         unit_field(9, 1000),
         "its record 0 has the spotting 1000, out of range 0 to 24",
         {3799}},
        {"shapes/hy_units.dat", unit_field(6, -500), "its record 0 has the cost -500, out of range 0 up", {3799}},
        {"shapes/hy_units.dat", unit_field(13, 1000), "its record 0 has the range 1000, out of range 0 to 24", {3799}},
        {"shapes/hy_units.dat",
         unit_field(10, 100000),
         "its record 0 has the fuel 100000, out of range 0 to 999",
         {3799}},
        {"shapes/hy_units.dat", unit_field(16, -5), "its record 0 has the capacity -5, out of range 0 to 32", {3799}},
        {"shapes/hy_units.dat",
         unit_field(33, 99999),
         "its record 0 has the film 99999, out of range 0 to 598",
         {3799}},
        {"shapes/hy_units.dat",
         unit_field(12, -1000),
         "its record 0 has the initiative -1000, out of range 0 to 99",
         {3799}},
    };
    for (const auto& c : cases) {
        const std::string logical = logical_name(c.file);
        SCOPED_TRACE(logical + ": " + c.reason);
        const DamagedRun r = run_with_damaged_file(c.file, c.damage, "wait 100\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("Halcyra: The game cannot start: it cannot read the file " + logical +
                             ".\n\nReason: " + c.reason),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.log.find("cannot read " + logical + ": " + c.reason), std::string::npos) << r.log;
        EXPECT_EQ(r.log.find("Smacker File"), std::string::npos) << "not even the intro began\n" << r.log;
        EXPECT_EQ(r.codes, c.codes) << r.log;
    }
}

// Each map file of a battle, missing or cut to half, stops that battle before it starts: the
// Orders screen stays, says that the battle could not be started and names the file, and the log
// names it too. (The first battle of the Battles screen, through its
// Begin buttons.)
TEST(Program, EachMapFileOfABattleMissingOrCutInHalfStopsTheBattleNamingIt) {
    const std::string to_orders_and_begin = "wait 1500\nclick 321 422\nwait 500\nclick 138 422\nwait 500\n"
                                            "click 125 420\nwait 500\nclick 322 410\nwait 3000\n";
    const auto folder = std::filesystem::path(HALCY_BINARY).parent_path() / "maps" / "tutmap";
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back("maps/tutmap/" + entry.path().filename().string());
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 2u);
    for (const std::string& path : files) {
        const std::string logical = logical_name(path);
        for (const bool remove : {true, false}) {
            SCOPED_TRACE(logical + (remove ? " missing" : " cut in half"));
            const DamagedRun r = run_with_damaged_file(path, remove, to_orders_and_begin, logical);
            EXPECT_EQ(r.status, 0);
            // The Orders screen is still the one shown, and it names the file: the battle did not begin.
            EXPECT_TRUE(r.screen_said) << "the Orders screen names the file";
            EXPECT_NE(r.log.find("cannot read " + logical + ": "), std::string::npos) << r.log;
        }
    }
}

// A map file of a battle that is whole but holds a field out of its range, or bytes after its last
// hex, stops the battle as a file cut short does: a unit the battle could not place (one side would
// start a ship short), a terrain, nebula or rift picture there is none of (a hex drawn with none).
// So does an object picture that every map of the kit shows, missing or cut short: the refusal
// names the map, the hex and the picture's file; and a planet's map or an object's picture named
// with a folder part, which could reach outside the game's data folders.
TEST(Program, EachMapFileOfABattleWithDamagedContentStopsTheBattleNamingIt) {
    const std::string to_orders_and_begin = "wait 1500\nclick 321 422\nwait 500\nclick 138 422\nwait 500\n"
                                            "click 125 420\nwait 500\nclick 322 410\nwait 3000\n";
    // The space map with `change` made to its first hex that `pick` chooses.
    const auto space_hex = [](std::function<bool(const SpaceMapHex&)> pick, std::function<void(SpaceMapHex&)> change) {
        return [pick, change](const std::string& whole) -> std::optional<std::string> {
            SpaceMapFile map;
            parse_space_map(std::span(reinterpret_cast<const uint8_t*>(whole.data()), whole.size()), map);
            for (SpaceMapHex& h : map.hexes)
                if (pick(h)) {
                    change(h);
                    break;
                }
            const std::vector<uint8_t> bytes = space_map_file_image(map);
            return std::string(bytes.begin(), bytes.end());
        };
    };
    // The first hex of a space map that holds a unit, given a unit picture out of range.
    const Damage space_unit_out_of_range =
        space_hex([](const SpaceMapHex& h) { return h.unit >= 0 && space_hex_extra(h.flags) != SpaceExtra::planet; },
                  [](SpaceMapHex& h) { h.unit = 99999; });
    // The first nebula, and the first rift without a nebula, given a picture past the file's eight.
    const Damage nebula_out_of_range = space_hex([](const SpaceMapHex& h) { return (h.flags & SMF_NEBULA) != 0; },
                                                 [](SpaceMapHex& h) { h.frame = 300; });
    const Damage rift_out_of_range =
        space_hex([](const SpaceMapHex& h) { return (h.flags & (SMF_RIFT | SMF_NEBULA)) == SMF_RIFT; },
                  [](SpaceMapHex& h) { h.frame = 8; });
    // The first planet, asteroid field and named object, each naming its file with a folder part.
    const auto named_with_folder = [&space_hex](SpaceExtra kind, const char* name) {
        return space_hex([kind](const SpaceMapHex& h) { return space_hex_extra(h.flags) == kind; },
                         [kind, name](SpaceMapHex& h) {
                             char* field = kind == SpaceExtra::planet ? h.file_name : h.shape;
                             std::snprintf(field, MAP_NAME_FIELD_SIZE, "%s", name);
                         });
    };
    // The first hex of a planet map without a river, given a terrain picture out of range.
    const Damage terrain_frame_out_of_range = [](const std::string& whole) -> std::optional<std::string> {
        PlanetMapFile map;
        parse_planet_map(std::span(reinterpret_cast<const uint8_t*>(whole.data()), whole.size()), map);
        for (PlanetMapHex& h : map.hexes)
            if (!(h.flags & PMF_RIVER)) {
                h.frame = 300;
                break;
            }
        const std::vector<uint8_t> bytes = planet_map_file_image(map);
        return std::string(bytes.begin(), bytes.end());
    };
    const Damage four_bytes_more = [](const std::string& whole) -> std::optional<std::string> {
        return whole + std::string(4, '\0');
    };
    const Damage removed = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    const Damage cut_in_half = [](const std::string& whole) -> std::optional<std::string> {
        return whole.substr(0, whole.size() / 2);
    };
    const struct {
        const char* file;
        Damage damage;
        const char* reason;
        const char* refused = nullptr; // the map file refused, when another file was damaged
    } cases[] = {
        {"maps/tutmap/hy_space.dat", space_unit_out_of_range, "names the unit picture 99999, there are unit pictures"},
        {"maps/tutmap/hy_space.dat", nebula_out_of_range,
         "names the nebula picture 300, there are nebula pictures 0 to 7"},
        {"maps/tutmap/hy_space.dat", rift_out_of_range, "names the rift picture 8, there are rift pictures 0 to 7"},
        {"maps/tutmap/pl000.dat", terrain_frame_out_of_range, "names the terrain picture 300, there are terrain"},
        {"maps/tutmap/hy_space.dat", four_bytes_more, "it holds 4 bytes after its "},
        {"maps/tutmap/hy_space.dat", named_with_folder(SpaceExtra::planet, "../tutmap/pl000"),
         "names the map file ../tutmap/pl000, which is not a plain file name of its folder"},
        {"maps/tutmap/hy_space.dat", named_with_folder(SpaceExtra::asteroid, "sub/Ast_1.shp"),
         "names the object picture sub/Ast_1.shp, which is not a plain file name of its folder"},
        {"maps/tutmap/hy_space.dat", named_with_folder(SpaceExtra::named_object, "sub/relic1.shp"),
         "names the object picture sub/relic1.shp, which is not a plain file name of its folder"},
        {"maps/tutmap/pl001.dat", four_bytes_more, "it holds 4 bytes after its "},
        {"shapes/relic1.shp", removed,
         "names the object picture shapes\\relic1.shp, which cannot be read: no such file", "maps/tutmap/hy_space.dat"},
        {"shapes/relic1.shp", cut_in_half,
         "names the object picture shapes\\relic1.shp, which cannot be read: ", "maps/tutmap/hy_space.dat"},
    };
    for (const auto& c : cases) {
        const std::string logical = logical_name(c.refused ? c.refused : c.file);
        SCOPED_TRACE(logical_name(c.file) + ": " + c.reason);
        const DamagedRun r = run_with_damaged_file(c.file, c.damage, to_orders_and_begin, logical);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.screen_said) << "the Orders screen names the file";
        const size_t said = r.log.find("cannot read " + logical + ": ");
        const std::string line = said == std::string::npos ? "" : r.log.substr(said, r.log.find('\n', said) - said);
        EXPECT_NE(line.find(c.reason), std::string::npos) << r.log;
        EXPECT_EQ(r.codes, std::vector<int>{}) << "refused before the battle is built\n" << r.log;
    }
}

TEST(Program, StartsLogsAndEndsWithEsc) {
    const RunResult r = run_program("wait 2000\nkey esc\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.log.rfind("Halcy diagnostic output...\n", 0), 0u) << r.log;
    EXPECT_NE(r.log.find("time = "), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("EXCEPTION"), std::string::npos) << r.log;
}

TEST(Program, EndsWhenTheWindowIsClosedOrTheScriptRunsOut) {
    EXPECT_EQ(run_program("wait 100\nclose\n").exit_code, 0);
    EXPECT_EQ(run_program("move 5 5\n").exit_code, 0) << "an unattended run ends by itself";
}

TEST(Program, RunsWithoutItsLogFolderOrConfiguration) {
    // "log" is a plain file: no log, no configuration and no preferences can be read or written.
    EXPECT_EQ(run_program("wait 500\nkey esc\n", "not a folder").exit_code, 0);
}

// Computer-only battles through the real program, as an operator soaks the game: "log\halcy.cfg"
// asks for a computer war (AIWAR, AUTOPLAY, SUPERFAST); the script clicks through the intro and the
// title, picks a battle on the Battles screen's first page, Begin and Begin Battle; the computer
// players then play the battle to its end (the world is validated at every player's turn's end,
// and a breach would be written to the log); the messages of the end wait for the script's clicks
// (an elimination's, then the verdict), and the ending film plays after a victory, the intro again
// after none; the script runs out and the program ends. Behind each message the panel and the help
// line say nothing (the computer moved last, but nobody runs any more). The same clicks give the
// same game again: the combat logs are equal.
TEST(Program, ComputerOnlyBattlesPlayToTheirEndCleanlyAndRepeat) {
    const std::string config = "AIWAR 1\nAUTOPLAY 1\nSUPERFAST 1\n";
    struct Battle {
        const char* name;
        int row; // in the first page's left column
        int races[2];
        std::vector<const char*> end; // the messages of the end, each waited for and clicked away
    };
    const Battle battles[] = {
        {"tutmap", 0, {2, 3}, {"Game over, no victories achieved"}},
        {"bughunt", 2, {4, 6}, {"The Xritra have destroyed you!", "Major victory by the Xritra!"}},
        {"castle", 3, {1, 3}, {"Major victory by the Hressan!"}},
    };
    for (const Battle& b : battles) {
        SCOPED_TRACE(b.name);
        const int x = 23 + 76, y = 26 + 33 + 69 * b.row;
        std::string script = "wait 1500\nclick 321 422\nwait 500\nclick 138 422\nwait 500\nclick " + std::to_string(x) +
                             " " + std::to_string(y) + "\nwait 300\nclick 125 420\nwait 500\nclick 322 410\n";
        // Each click is made long after the battle's end in the program's time, when the message
        // stands: the text is then looked for, and the click closes it.
        for (const char* text : b.end)
            script += std::string("wait 20000000\nuntil ") + text + "\nwait 100\ndown SHIFT\nkey F8\nup SHIFT\n" +
                      "click 300 278\n";
        script += "wait 3000\n";
        const RunResult first = run_program(script, "", config);
        EXPECT_EQ(first.exit_code, 0);
        ASSERT_EQ(first.views.size(), b.end.size());
        for (const std::string& view : first.views) {
            EXPECT_NE(view.find("\npanel commands 0 question 0 cut 0 title \n"), std::string::npos) << view;
            EXPECT_NE(view.find("\nhelp \n"), std::string::npos) << view;
        }
        // The battle chosen was built, with two computer sides.
        for (int p = 0; p < 2; ++p)
            EXPECT_NE(first.log.find("Player " + std::to_string(p) + " is race " + std::to_string(b.races[p]) +
                                     ", human = 0"),
                      std::string::npos)
                << first.log;
        EXPECT_EQ(first.log.find("human = 1"), std::string::npos) << first.log;
        EXPECT_EQ(first.log.find("EXCEPTION"), std::string::npos) << first.log;
        // The intro and, after the battle's end, the ending film (or the intro again).
        size_t films = 0;
        for (size_t at = first.log.find("Smacker File"); at != std::string::npos;
             at = first.log.find("Smacker File", at + 1))
            ++films;
        EXPECT_EQ(films, 2u) << first.log;
        EXPECT_NE(first.combat_log.find("AI Purchase"), std::string::npos) << "the computer players bought";
        const RunResult second = run_program(script, "", config);
        EXPECT_EQ(second.exit_code, 0);
        EXPECT_EQ(second.combat_log, first.combat_log) << "the same clicks, the same game";
    }
}

// Computers in fast mode skip every delay, so the program never waits while they play: the script's
// close still comes due then. A war of the seven races, one human, whose side Shift+F4 hands to the
// computer; End Turn, Yes; the computers play, and five seconds after the Yes the script closes the
// window. The run ends within a few turns instead of playing the war's every turn to its end.
TEST(Program, AScriptsCloseComesDueWhileComputersPlayInFastMode) {
    std::string script = "wait 1500\nclick 321 422\nwait 500\nclick 138 422\nwait 500\nclick 125 390\nwait 1500\n"
                         "click 142 37\n";
    for (int race = 1; race < 7; ++race)
        script += "click 142 " + std::to_string(54 + 40 * race) + "\n";
    script += "click 573 416\nuntil Space Turn 1\nwait 300\nclick 320 409\nwait 2000\n"
              "down SHIFT\nkey F4\nup SHIFT\nwait 100\nclick 572 407\nwait 300\nclick 572 99\nwait 5000\nclose\n";
    const RunResult r = run_program(script, "", "SUPERFAST 1\n", {}, 120);
    EXPECT_EQ(r.exit_code, 0) << "the run was still going after two minutes";
    size_t races = 0;
    for (size_t at = r.log.find("add_player: race"); at != std::string::npos;
         at = r.log.find("add_player: race", at + 1))
        ++races;
    EXPECT_EQ(races, 7u) << r.log;
    EXPECT_NE(r.combat_log.find("AI Purchase"), std::string::npos) << "the computers played";
}

// A new player's clicks through the real program: the intro's button, Start Game on the title,
// Begin on the Battles screen (its first battle, first side human), Begin Battle on the Orders
// screen, which builds the battle's world, and the turn summary's button.
TEST(Program, ANewPlayerClicksFromTheIntroIntoABattle) {
    const RunResult r = run_program("wait 1500\nclick 321 422\nwait 500\nclick 138 422\nwait 500\nclick 125 420\n"
                                    "wait 500\nclick 322 410\nwait 3000\nclick 321 410\nwait 2000\nclose\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.log.find("Smacker File"), std::string::npos) << "the intro film played\n" << r.log;
    EXPECT_NE(r.log.find("human = 1"), std::string::npos) << "the battle was built with its human side\n" << r.log;
    EXPECT_EQ(r.log.find("EXCEPTION"), std::string::npos) << r.log;
}

// The hot-seat game as a player meets it: on the Battles screen the second side is made human,
// Begin, Begin Battle, the summary's button; then each human in turn ends the turn (End Turn, Yes),
// and the "End of turn" box's OK and the summary's button give the machine to the other. Four End
// Turns are made, two of each human, each followed by the auto-save that End Turn makes: the last
// of them ("auto3") is only written when every hand-over before it took its OK.
TEST(Program, HotSeatPlayersHandOverTheMachineTurnAfterTurn) {
    std::string script = "wait 1500\nclick 321 422\nwait 500\nclick 138 422\nwait 500\n"
                         "click 445 382\nwait 200\nclick 125 420\nwait 500\nclick 322 410\nwait 3000\n"
                         "click 321 410\nwait 2000\n";
    for (int end_turn = 0; end_turn < 4; ++end_turn)
        script += "click 572 407\nwait 300\nclick 572 99\nwait 2000\nclick 300 278\nwait 1000\n"
                  "click 321 410\nwait 2000\n";
    script += "close\n";
    const RunResult r = run_program(script);
    EXPECT_EQ(r.exit_code, 0);
    size_t humans = 0;
    for (size_t at = r.log.find("human = 1"); at != std::string::npos; at = r.log.find("human = 1", at + 1))
        ++humans;
    EXPECT_EQ(humans, 2u) << r.log;
    EXPECT_NE(r.second_autosave.find("auto3"), std::string::npos) << "four End Turns were made";
    EXPECT_EQ(r.log.find("EXCEPTION"), std::string::npos) << r.log;
}

// Esc during a battle asks first. Answered No, the main menu it was asked over comes back, the battle
// goes on and End Turn, Yes still ends the turn with its auto-save; answered Yes, the program ends
// there and the clicks that follow find no program.
TEST(Program, EscDuringABattleQuitsOnlyOnYes) {
    const std::string into_battle = "wait 1500\nclick 321 422\nwait 500\nclick 138 422\nwait 500\nclick 125 420\n"
                                    "wait 500\nclick 322 410\nwait 3000\nclick 321 410\nwait 2000\nkey esc\nwait 300\n";
    const std::string end_turn = "click 572 407\nwait 300\nclick 572 99\nwait 2000\nclose\n";
    const RunResult no = run_program(into_battle + "click 572 127\nwait 300\n" + end_turn);
    EXPECT_EQ(no.exit_code, 0);
    EXPECT_NE(no.first_autosave.find("auto0"), std::string::npos) << "the battle went on after No";
    EXPECT_EQ(no.log.find("EXCEPTION"), std::string::npos) << no.log;
    // Had Esc not asked, the same first click would open the Options menu and the second bring the
    // main menu back, so that End Turn would be made.
    const RunResult yes = run_program(into_battle + "click 572 99\nwait 300\nclick 572 99\nwait 300\n" + end_turn);
    EXPECT_EQ(yes.exit_code, 0);
    EXPECT_TRUE(yes.first_autosave.empty()) << "the program ended on Yes";
    EXPECT_NE(yes.log.find("human = 1"), std::string::npos) << "the battle had begun\n" << yes.log;
}

// A battle that only computers play (AIWAR: both sides the computer's) never waits for the player,
// so no panel of a side on turn could ask: Esc stops the game where it is and the panel asks "Quit
// Game?" all the same. No gives the game back, which plays on to its end (the verdict's box, the
// ending film); Yes ends the program there, the battle unfinished.
TEST(Program, EscInAGameOnlyComputersPlayAsksAndYesEndsIt) {
    const std::string config = "AIWAR 1\nAUTOPLAY 1\n";
    // The Battles screen's fourth battle (Castle), Begin, Begin Battle; a while into the computers'
    // play, Esc and the answer in the panel's first (Yes) or second (No) slot.
    const std::string into_battle = "wait 1500\nclick 321 422\nwait 500\nclick 138 422\nwait 500\nclick 99 266\n"
                                    "wait 300\nclick 125 420\nwait 500\nclick 322 410\nwait 20000\nkey esc\nwait 300\n";
    const std::string to_the_end =
        "wait 20000000\nuntil Major victory by the Hressan!\nwait 100\nclick 300 278\nwait 3000\n";
    // The films played: the intro, and the ending film after the verdict.
    const auto films = [](const std::string& log) {
        size_t n = 0;
        for (size_t at = log.find("Smacker File"); at != std::string::npos; at = log.find("Smacker File", at + 1))
            ++n;
        return n;
    };
    const RunResult no = run_program(into_battle + "click 572 127\nwait 300\n" + to_the_end, "", config);
    EXPECT_EQ(no.exit_code, 0);
    EXPECT_EQ(films(no.log), 2u) << "the battle went on after No to its end\n" << no.log;
    EXPECT_EQ(no.log.find("EXCEPTION"), std::string::npos) << no.log;
    const RunResult yes = run_program(into_battle + "click 572 99\nwait 300\n" + to_the_end, "", config);
    EXPECT_EQ(yes.exit_code, 0);
    EXPECT_NE(yes.log.find("human = 0"), std::string::npos) << "the battle had begun\n" << yes.log;
    EXPECT_EQ(films(yes.log), 1u) << "the program ended on Yes, the battle unfinished\n" << yes.log;
    EXPECT_EQ(yes.log.find("EXCEPTION"), std::string::npos) << yes.log;
}

// From one game into the next as a player goes, each begun from the screens: Start, War Setup, the
// first race human and the fourth computer, Begin War, the summary's OK, End Turn and Yes; then
// Options > Files > Battles, Yes, BugHunt picked on the Battles screen, Begin, Begin Battle, a turn;
// then Options > Files > Wars, Yes, Begin War with the choices kept, a turn. Each game is the one
// chosen and whole: the wars are built from war maps with both chosen races, the battle with
// BugHunt's sides (the Vidiziv human, the Xritra computer); in each the computer played its turn
// (its purchases: the Hressa's, the Xritra's, the Hressa's again) and the human's End Turn came
// round (three auto-saves). Nothing is reported.
TEST(Program, AWarThenABattleThenAWarEachBegunFromTheScreensStartWhole) {
    const std::string turn = "click 321 410\nwait 2000\nclick 572 407\nwait 300\nclick 572 99\nwait 3000\n";
    const std::string begin_war = "click 573 416\nwait 3000\n" + turn;
    // Options > Files, the command of the given height, and Yes to giving up the game.
    const auto give_up_for = [](const char* y) {
        return std::string("click 321 410\nwait 2000\nclick 572 99\nwait 300\nclick 572 407\nwait 300\nclick 572 ") +
               y + "\nwait 300\nclick 572 99\nwait 1500\n";
    };
    std::string script = "wait 1500\nclick 321 422\nwait 500\nclick 138 422\nwait 500\nclick 125 385\nwait 1500\n"
                         "click 142 37\nwait 200\nclick 142 174\nwait 200\n" + begin_war;
    script += give_up_for("239") + "click 99 197\nwait 300\nclick 125 420\nwait 500\nclick 322 410\nwait 3000\n" + turn;
    script += give_up_for("211") + begin_war + "close\n";
    const RunResult r = run_program(script);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.log.find("EXCEPTION"), std::string::npos) << r.log;

    // The log's lines of the three builds, in order.
    const size_t first_war = r.log.find("build_war -- game_dir = war");
    const size_t battle_a = r.log.find("Player 0 is race 4, human = 1");
    const size_t battle_b = r.log.find("Player 1 is race 6, human = 0");
    const size_t second_war = r.log.find("build_war -- game_dir = war", first_war + 1);
    ASSERT_NE(first_war, std::string::npos) << r.log;
    ASSERT_NE(battle_a, std::string::npos) << "BugHunt's human side\n" << r.log;
    ASSERT_NE(battle_b, std::string::npos) << "BugHunt's computer side\n" << r.log;
    ASSERT_NE(second_war, std::string::npos) << r.log;
    EXPECT_LT(first_war, battle_a);
    EXPECT_LT(battle_b, second_war);
    const auto has_race = [&](size_t from, size_t to, int race) {
        const size_t at = r.log.find("add_player: race = " + std::to_string(race) + ",", from);
        return at < to;
    };
    for (const int race : {0, 3}) {
        EXPECT_TRUE(has_race(first_war, battle_a, race)) << "the first war, race " << race;
        EXPECT_TRUE(has_race(second_war, std::string::npos, race)) << "the second war, race " << race;
    }
    EXPECT_EQ(r.log.find("Player 2 is", battle_a), std::string::npos) << "the battle has its two sides only";

    // The computer's purchases, game by game: each computer race's lines follow each other.
    std::vector<std::string> buyers;
    for (size_t at = r.combat_log.find("AI Purchase - "); at != std::string::npos;
         at = r.combat_log.find("AI Purchase - ", at + 1)) {
        const size_t from = at + 14;
        const std::string race = r.combat_log.substr(from, r.combat_log.find(' ', from) - from);
        if (buyers.empty() || buyers.back() != race) buyers.push_back(race);
    }
    EXPECT_EQ(buyers, (std::vector<std::string>{"Hressa", "Xritra", "Hressa"})) << r.combat_log;
    EXPECT_NE(r.first_autosave.find("auto2"), std::string::npos) << "three End Turns, one in each game";
}

// Whether a page shows the hand-over box and nothing else: every pixel outside the box's frame has
// the blank screen's colour.
bool only_the_hand_over_box(const std::vector<uint8_t>& page) {
    if (page.size() != 640u * 480u) return false;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const bool in_box = x >= 112 && x < 531 && y >= 189 && y < 311;
            if (!in_box && page[static_cast<size_t>(y * 640 + x)] != page[0]) return false;
        }
    return true;
}

// Hot-seat play follows the game that starts, as a player meets it: a hot-seat battle (the "End of
// turn" box after End Turn, on a blank page), then Files > Wars with one human race (after End Turn
// the next turn's summary, no box), then Files > Load of the hot-seat battle's auto-save (the box
// again), then a war of two human races (the box between them). Shift+F8 writes each page looked at.
TEST(Program, HotSeatFollowsTheGameThatStarts) {
    const std::string dump = "down SHIFT\nkey F8\nup SHIFT\n";
    const std::string end_turn = "click 572 407\nwait 300\nclick 572 99\nwait 3000\n";
    const std::string box_ok = "click 300 278\nwait 1000\nclick 321 410\nwait 2000\n";
    const std::string files = "click 572 99\nwait 300\nclick 572 407\nwait 300\n";
    // Files > Wars, Yes; on War Setup the first race human and the fourth human or computer, Begin War,
    // the summary's OK.
    const auto war = [&](bool second_human) {
        return files + "click 572 211\nwait 300\nclick 572 99\nwait 1500\nclick 142 37\nwait 200\n" +
               (second_human ? "click 142 157\n" : "click 142 174\n") +
               "wait 200\nclick 573 416\nwait 3000\nclick 321 410\nwait 2000\n";
    };
    std::string script = "wait 1500\nclick 321 422\nwait 500\nclick 138 422\nwait 500\nclick 445 382\nwait 200\n"
                         "click 125 420\nwait 500\nclick 322 410\nwait 3000\nclick 321 410\nwait 2000\n";
    script += end_turn + "until End of turn\n" + dump + box_ok;
    script += war(false) + end_turn + "wait 3000\n" + dump + "click 321 410\nwait 2000\n";
    // The battle's End Turn saved it in slot 6: Files > Load, slot 6, Load; the loaded game's main
    // menu, End Turn.
    script += files + "click 572 183\nwait 1500\nclick 208 275\nwait 300\nclick 290 380\nwait 3000\n" + end_turn +
              "until End of turn\n" + dump + box_ok;
    script += war(true) + end_turn + "until End of turn\n" + dump + "close\n";
    const RunResult r = run_program(script);
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_EQ(r.pages.size(), 4u) << r.log;
    EXPECT_TRUE(only_the_hand_over_box(r.pages[0])) << "the hot-seat battle's hand-over";
    EXPECT_FALSE(only_the_hand_over_box(r.pages[1])) << "a war with one human has no hand-over";
    EXPECT_TRUE(only_the_hand_over_box(r.pages[2])) << "the loaded hot-seat battle's hand-over";
    EXPECT_TRUE(only_the_hand_over_box(r.pages[3])) << "the hand-over between a war's two humans";
    EXPECT_EQ(r.log.find("EXCEPTION"), std::string::npos) << r.log;
}

// A battle against the computer played to its end by a passive human (bughunt: each turn the
// summary's OK, End Turn and Yes; the boxes of the computer's captures closed by a click on their
// OK), twice: once with nothing else, once with clicks on the map, double clicks on the boxes' OK,
// right clicks and keys pressed all through the first minute of every computer turn (the input
// reaches the program while the computer's turns and boxes pump the messages). Nothing is reported
// either time, and the computer's game is its own: the same purchases and combats, the same number
// of turns to the same end (the Xritra's victory and its film).
TEST(Program, ClicksAndKeysDuringTheComputersTurnsLeaveItsGameAlone) {
    const auto script = [](bool extra_input) {
        std::string s = "wait 1500\nclick 321 422\nwait 500\nclick 138 422\nwait 500\nclick 99 197\nwait 300\n"
                        "click 125 420\nwait 500\nclick 322 410\nwait 3000\n";
        std::string boxes_ok;
        for (int i = 0; i < 1200; ++i)
            boxes_ok += "click 300 278\nwait 500\n";
        std::string input;
        for (int i = 0; i < 300; ++i)
            input += "move 300 200\nclick 300 200\nwait 20\nclick 300 278\nwait 5\nclick 300 278\nwait 20\n"
                     "rclick 250 150\nwait 20\nkey RIGHT\nkey UP\nkey SPACE\nkey SPACE\nwait 20\nmove 20 200\nwait 100\n";
        // A turn: the summary's OK, End Turn and Yes, then ten minutes of the program's time, which
        // the computer's turn (and the human's ground turns' summaries, whose cycles end no turn)
        // fits in. The game ends in the 54th cycle or so; the few after it meet the ending film,
        // which loops until its Continue (not clicked here) and costs most of a run's time, so
        // the spare cycles are few.
        for (int turn = 0; turn < 60; ++turn)
            s += "click 321 410\nwait 2000\nclick 572 407\nwait 300\nclick 572 99\nwait 50\n" +
                 (extra_input ? input : std::string()) + boxes_ok;
        return s + "close\n";
    };
    const RunResult quiet = run_program(script(false));
    const RunResult busy = run_program(script(true));
    for (const RunResult* r : {&quiet, &busy}) {
        EXPECT_EQ(r->exit_code, 0);
        EXPECT_EQ(r->log.find("EXCEPTION"), std::string::npos) << r->log;
        EXPECT_NE(r->log.find("human = 1"), std::string::npos) << "the battle had its human side\n" << r->log;
        size_t films = 0;
        for (size_t at = r->log.find("Smacker File"); at != std::string::npos; at = r->log.find("Smacker File", at + 1))
            ++films;
        EXPECT_EQ(films, 2u) << "the intro, and the ending film after the computer's victory";
    }
    EXPECT_NE(quiet.combat_log.find("AI Purchase"), std::string::npos);
    EXPECT_EQ(busy.combat_log, quiet.combat_log) << "the computer's purchases and combats";
    // The saves' names: the same number of End Turns to the end.
    const auto name = [](const std::string& save) { return save.size() > 4 ? std::string(save.c_str() + 4) : ""; };
    EXPECT_EQ(name(busy.first_autosave), name(quiet.first_autosave));
    EXPECT_EQ(name(busy.second_autosave), name(quiet.second_autosave));
}


// Random clicks, drags and keys over a battle against the computer, as an impatient player would
// give them: wherever they land (the map, the panel, boxes, other screens they open, End Turn and
// the computer's turns that follow), the program reports nothing and ends cleanly. Each seed gives
// the same input every run, so a failure is repeated by its seed alone.
namespace {

std::string random_input(unsigned seed, int events) {
    std::mt19937 random(seed);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    static const char* const keys[] = {"LEFT", "RIGHT", "UP", "DOWN", "SPACE", "RETURN", "TAB", "PGUP", "PGDN",
                                       "HOME", "END", "F1", "F2", "F3", "F4", "F5", "F8", "ESC", "A", "Z", "5"};
    // A point: most on the map and the command panel, where play happens, the rest anywhere.
    const auto point = [&] {
        const int where = pick(10);
        const int x = where < 5 ? pick(520) : where < 8 ? 540 + pick(100) : pick(640);
        const int y = where < 5 ? pick(400) : pick(480);
        return std::to_string(x) + " " + std::to_string(y);
    };
    // The way into the battle: the intro skipped, the title's Start, BugHunt against the computer,
    // Begin, the orders' OK.
    std::string s = "wait 1500\nclick 321 422\nwait 500\nclick 138 422\nwait 500\nclick 99 197\nwait 300\n"
                    "click 125 420\nwait 500\nclick 322 410\nwait 3000\n";
    for (int i = 0; i < events; ++i) {
        const int kind = pick(100);
        if (kind < 8) {
            // The places a player clicks most: End Turn, the panel's Yes, a box's OK, the summary's OK.
            static const char* const places[] = {"572 407", "572 99", "300 278", "321 410"};
            s += std::string("click ") + places[pick(static_cast<int>(std::size(places)))] + "\n";
        } else if (kind < 45) {
            s += "click " + point() + "\n";
        } else if (kind < 55) {
            s += "rclick " + point() + "\n";
        } else if (kind < 60) {
            const std::string at = point();
            s += "click " + at + "\nwait 20\nclick " + at + "\n";
        } else if (kind < 63) {
            const std::string from = point(), over = point(), to = point();
            s += "rdown " + from + "\nwait 50\nmove " + over + "\nwait 50\nrup " + to + "\n";
        } else if (kind < 73) {
            s += "move " + point() + "\n";
        } else if (kind < 75) {
            s += "down SHIFT\nkey F8\nup SHIFT\n";
        } else {
            const int key = pick(static_cast<int>(std::size(keys)));
            // Esc quits from the title: rarer than the others, so that most runs stay in the game.
            if (std::string(keys[key]) == "ESC" && pick(4) != 0) continue;
            s += std::string("key ") + keys[key] + "\n";
        }
        const int wait = pick(4) == 0 ? 500 + pick(2500) : 10 + pick(300);
        s += "wait " + std::to_string(wait) + "\n";
    }
    return s + "close\n";
}

} // namespace

TEST(Program, RandomClicksAndKeysOverABattleReportNothing) {
    int computer_turns_met = 0;
    for (const unsigned seed : {1u, 2u, 3u}) {
        const RunResult r = run_program(random_input(seed, 3000));
        // An End Turn saves the game before the computer's turn begins.
        if (!r.first_autosave.empty()) ++computer_turns_met;
        EXPECT_EQ(r.exit_code, 0) << "seed " << seed << "\n" << r.log;
        EXPECT_EQ(r.log.find("EXCEPTION"), std::string::npos) << "seed " << seed << "\n" << r.log;
        EXPECT_NE(r.log.find("human = 1"), std::string::npos) << "seed " << seed << ": the battle began\n" << r.log;
    }
    EXPECT_GE(computer_turns_met, 2) << "the input reaches the computer's turns";
}

// Input of an impatient player over the first battle, kept as it came from a random search: Shift+F4
// in the human's turn hands its side to the computer at the end of that space turn, so that computers
// play both sides; a second Shift+F4, pressed while the computer plays that side, hands it back at the
// end of its turn. Its last clicks (a left click, a right double click, a left double click and the
// pointer moved over the map) land on the space map while the computer plays the other side: they act
// on the map shown or do nothing, and nothing is reported. (The second Shift+F4 once took effect at
// the end of a computer's ground turn, inside its space turn: a human then played a planet out of
// sight behind the space map, and a click selected a unit of that planet, which reported fault after
// fault.)
TEST(Program, ClicksWhileTheComputerPlaysAfterTwoHandOversReportNothing) {
    const std::string script =
        "wait 1500\nclick 321 422\nwait 500\nclick 138 422\nwait 500\nclick 125 420\nwait 500\n"
        "click 322 410\nwait 3000\nclick 557 66\nwait 252\nkey F3\nwait 2980\nclick 321 410\nwait 292\n"
        "click 481 276\nwait 213\nkey UP\ndown SHIFT\nkey F4\nup SHIFT\nwait 78\nclick 572 407\nwait 179\n"
        "click 549 107\nwait 210\nclick 326 61\nwait 49\nkey PGUP\nwait 2295\nrclick 99 270\nwait 20\n"
        "rclick 626 395\nwait 240\nclick 109 386\nwait 299\nrclick 116 341\nwait 20\n"
        "rclick 605 180\nwait 1705\nkey 5\nwait 86\nclick 623 232\nwait 943\nkey UP\nwait 225\n"
        "key SPACE\nwait 244\nmove 180 361\nwait 939\nkey UP\nwait 193\nclick 277 196\nwait 1059\n"
        "click 321 410\nwait 136\nkey F1\nwait 180\ndown SHIFT\nkey F4\nup SHIFT\nwait 120\n"
        "click 540 307\nwait 235\nclick 321 410\nwait 263\nrclick 503 397\nwait 20\n"
        "rclick 305 44\nwait 2486\nmove 631 84\nwait 144\nkey UP\nwait 10\nclick 243 232\nwait 1686\n"
        "click 103 0\nwait 235\nclick 616 22\nwait 160\nclick 614 289\nwait 169\nrclick 583 123\nwait 20\n"
        "rclick 206 283\nwait 1988\nrclick 355 3\nwait 20\nrclick 38 242\nwait 177\nclick 373 297\nwait 253\n"
        "key F1\nwait 546\nkey F1\nwait 173\nclick 292 286\nwait 188\nclick 385 76\nwait 229\n"
        "key 5\nwait 39\nmove 542 477\nwait 1593\nclick 615 134\nwait 136\nkey PGUP\nwait 220\n"
        "down SHIFT\nkey F8\nup SHIFT\nclick 88 86\nrclick 88 86\nwait 20\nrclick 88 86\nclick 300 200\nwait 20\n"
        "click 300 200\nmove 200 250\nwait 100\nmove 420 120\nwait 3000\nclose\n";
    const RunResult r = run_program(script);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.log.find("human = 1"), std::string::npos) << "the battle began\n" << r.log;
    // The page written just before the last click shows the state the test is for: the human's side
    // (race 2) handed back, the computer's side (race 3) on turn in space, the space map shown, on the
    // main screen.
    ASSERT_EQ(r.views.size(), 1u) << r.log;
    EXPECT_EQ(r.views[0].find("local 0 race 2 "), 0u) << r.views[0];
    EXPECT_NE(r.views[0].find("\nmover 1 race 3\n"), std::string::npos) << r.views[0];
    EXPECT_NE(r.views[0].find("\nplayed -1 shown -1 on_ground 0 main_screen 1\n"), std::string::npos) << r.views[0];
    EXPECT_EQ(r.log.find("EXCEPTION"), std::string::npos) << r.log;
}

// A game saved in a ground turn whose rules keep the player from going back to space keeps them when
// it is loaded. Long Run, the Fleet against the computer: in the computer's eighth turn the Fleet
// defends a planet as the war's second player, whose main menu leaves Back to Space out (its slot
// empty, Fast Save in its own). Fast Save, then Files > Load of slot 9: the loaded game's panel is
// the one saved. A click where Back to Space would stand and one where its question's Yes would
// stand leave the player on the planet (the second opens the Options menu, whose first button
// brings the main menu back); End Turn, Yes ends the ground turn and the next one's summary comes.
TEST(Program, ALoadedGroundTurnKeepsBackToSpaceRefusedAndPlaysOn) {
    const std::string dump = "down SHIFT\nkey F8\nup SHIFT\n";
    const std::string turn = "click 321 410\nwait 2000\nclick 572 407\nwait 300\nclick 572 99\nwait 120000\n";
    std::string script = "wait 1500\nclick 321 422\nwait 500\nclick 138 422\nwait 500\nclick 540 197\nwait 300\n"
                         "click 125 420\nwait 500\nclick 322 410\nwait 3000\n";
    for (int i = 0; i < 8; ++i)
        script += turn;
    script +=
        "until Defense of planet Wynane\nwait 200\nclick 321 410\nwait 2000\n" + dump + "click 572 267\nwait 500\n";
    script += "click 572 99\nwait 300\nclick 572 407\nwait 300\nclick 572 183\nwait 1500\nclick 208 355\nwait 300\n"
              "click 290 380\nwait 3000\n" + dump;
    script += "click 572 295\nwait 300\nclick 572 99\nwait 300\nclick 572 99\nwait 300\n";
    script += "click 572 407\nwait 300\nclick 572 99\nwait 120000\nuntil Ground Turn 2\n" + dump + "close\n";
    const RunResult r = run_program(script);
    EXPECT_EQ(r.exit_code, 0) << "the next ground turn came";
    ASSERT_EQ(r.pages.size(), 3u) << r.log;
    const auto panel = [](const std::vector<uint8_t>& page) {
        std::vector<uint8_t> out;
        if (page.size() != 640u * 480u) return out;
        for (int y = 85; y < 425; ++y)
            out.insert(out.end(), page.begin() + y * 640 + 540, page.begin() + y * 640 + 636);
        return out;
    };
    EXPECT_TRUE(panel(r.pages[1]) == panel(r.pages[0])) << "the loaded game's main menu is the one saved";
    EXPECT_NE(r.log.find("Game Loaded Successfully"), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("EXCEPTION"), std::string::npos) << r.log;
}

// Long-range navigation as a player meets it, in the first battle: the Pelican picked (the Fleet
// Yard's click, then Next), Navigate. Set Path is greyed until a click on the overview plans a route,
// and pressed then it stores nothing and reports nothing; once a route is planned it is offered and
// stores it, and the unit menu gives Cancel Nav its own picture (not Undo's). Cancel Nav, then
// Navigate again: the route planned before is no destination of the new navigation.
TEST(Program, SetPathIsOfferedOnlyOnceARouteIsPlanned) {
    const std::string dump = "down SHIFT\nkey F8\nup SHIFT\n";
    const std::string navigate = "click 572 99\nwait 500\n", set_path = "click 572 99\nwait 500\n";
    std::string script = "wait 1500\nclick 321 422\nwait 500\nclick 138 422\nwait 500\nclick 125 420\nwait 500\n"
                         "click 322 410\nwait 3000\nclick 321 410\nwait 2000\nclick 53 353\nwait 300\n"
                         "click 572 323\nwait 500\n";
    script += navigate + set_path + dump + "click 150 150\nwait 500\n" + dump + set_path + dump;
    script += "click 572 99\nwait 500\n" + dump + navigate + dump + "close\n";
    const RunResult r = run_program(script);
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_EQ(r.views.size(), 5u) << r.log;
    const auto slot0 = [&](size_t page) {
        const size_t at = r.views[page].find("\npanel_slots ");
        return at == std::string::npos ? "" : r.views[page].substr(at + 13, r.views[page].find(' ', at + 13) - at - 13);
    };
    const auto title = [&](size_t page) {
        const size_t at = r.views[page].find(" title ");
        return at == std::string::npos ? "" : r.views[page].substr(at + 7, r.views[page].find('\n', at) - at - 7);
    };
    // Commands: 53 Set Path (153 greyed), 34 Cancel Nav, 2 Navigate; pictures: 66 Set Path, 127
    // its greyed look, 126 Cancel, 21 Navigate.
    EXPECT_EQ(title(0), "Unit Goto|Menu") << "Set Path without a route left the overview open";
    EXPECT_EQ(slot0(0), "153/127");
    EXPECT_EQ(slot0(1), "53/66") << "a route is planned";
    EXPECT_EQ(title(2), "Unit|Menu");
    EXPECT_EQ(slot0(2), "34/126") << "the route stored, Cancel Nav offered with its own picture";
    EXPECT_EQ(slot0(3), "2/21") << "Cancel Nav took the route off";
    EXPECT_EQ(slot0(4), "153/127") << "a new navigation starts with no route planned";
}

// The name line names the selected unit's class also once the pointer has left the map: in the first
// battle the Pelican (the Fleet Yard's click, then Next) is disbanded (Options, Disband, Yes); a
// click picks the Destroyer and the pointer goes to the panel; Next picks the Cruiser; the pointer
// rests on an empty hex. Each page names the unit selected (the pointer leaving a unit once took
// the class away until Examine and Exit wrote it again).
TEST(Program, TheNameLineKeepsTheSelectedUnitsClassAfterADisband) {
    const std::string dump = "down SHIFT\nkey F8\nup SHIFT\n";
    std::string script = "wait 1500\nclick 321 422\nwait 500\nclick 138 422\nwait 500\nclick 125 420\nwait 500\n"
                         "click 322 410\nwait 3000\nclick 321 410\nwait 2000\nclick 53 353\nwait 300\n"
                         "click 572 323\nwait 500\n";
    script += "click 572 127\nwait 300\nclick 572 155\nwait 300\nclick 572 99\nwait 500\n" + dump;
    script += "click 97 228\nwait 300\nmove 572 200\nwait 300\n" + dump + "click 572 323\nwait 500\n" + dump;
    script += "move 300 300\nwait 300\n" + dump + "close\n";
    const RunResult r = run_program(script);
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_EQ(r.views.size(), 4u) << r.log;
    const auto name_line = [&](size_t page) {
        const size_t at = r.views[page].find("\nname_line ");
        return at == std::string::npos ? "?"
                                       : r.views[page].substr(at + 11, r.views[page].find('\n', at + 1) - at - 11);
    };
    EXPECT_NE(r.views[0].find("title Main|Menu\n"), std::string::npos) << "the Pelican was disbanded";
    EXPECT_EQ(name_line(0), "");
    EXPECT_EQ(name_line(1), "Destroyer");
    EXPECT_EQ(name_line(2), "Cruiser");
    EXPECT_EQ(name_line(3), "Cruiser");
}

// Esc while a unit's name is typed cancels the entry, in the first battle: the Pelican picked (the
// Fleet Yard's click, then Next), Options, Name, a name typed and Esc. The unit keeps its name and
// the entry's line goes: the lower fields show the unit as before Name, and the panel asks nothing.
// A name typed and Enter renames it (the fields change); Shift+F12 in the entry cancels it too and
// asks "Quit Game?", whose Yes ends the program.
TEST(Program, EscInAUnitsNameCancelsTheEntry) {
    const std::string dump = "down SHIFT\nkey F8\nup SHIFT\n";
    const std::string name = "click 572 183\nwait 300\n";
    std::string script = "wait 1500\nclick 321 422\nwait 500\nclick 138 422\nwait 500\nclick 125 420\nwait 500\n"
                         "click 322 410\nwait 3000\nclick 321 410\nwait 2000\nclick 53 353\nwait 300\n"
                         "click 572 323\nwait 500\n" +
                         dump + "click 572 127\nwait 300\n";
    script += name + "key Z\nkey O\nkey R\nwait 100\nkey ESC\nwait 300\n" + dump;
    script += name + "key Q\nkey RETURN\nwait 300\n" + dump;
    script += name + "key X\ndown SHIFT\nkey F12\nup SHIFT\nwait 300\n" + dump + "click 572 99\nwait 300\n" + dump;
    const RunResult r = run_program(script);
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_EQ(r.views.size(), 4u) << "the program ended on Yes\n" << r.log;
    // The message line with the lower fields under it, where the entry stood.
    const auto lower_fields = [&](size_t page) {
        std::vector<uint8_t> out;
        for (int y = 431; y <= 457; ++y)
            out.insert(out.end(), r.pages[page].begin() + y * 640 + 23, r.pages[page].begin() + y * 640 + 536);
        return out;
    };
    const auto panel = [&](size_t page) {
        const size_t at = r.views[page].find("\npanel ");
        return at == std::string::npos ? "" : r.views[page].substr(at + 1, r.views[page].find('\n', at + 1) - at - 1);
    };
    EXPECT_TRUE(lower_fields(1) == lower_fields(0)) << "the name kept, the entry's line gone";
    EXPECT_EQ(panel(1), "panel commands 5 question 0 cut 0 title Unit|Menu") << "the unit's options, as before";
    EXPECT_FALSE(lower_fields(2) == lower_fields(0)) << "Enter renamed the unit";
    EXPECT_EQ(panel(3), "panel commands 2 question 1 cut 0 title Quit|Game?");
    EXPECT_EQ(r.log.find("EXCEPTION"), std::string::npos) << r.log;
}

// Esc on the overview map does what its panel's way back does, in the first battle: Map on the main
// menu, then Esc, gives the main menu and the battle's map back; the Pelican picked (the Fleet Yard's
// click, then Next), Navigate, then Esc, cancels the navigation. Esc on the map then asks to quit.
TEST(Program, EscOnTheOverviewMapGoesBackToTheMap) {
    const std::string dump = "down SHIFT\nkey F8\nup SHIFT\n", esc = "key ESC\nwait 500\n";
    std::string script = "wait 1500\nclick 321 422\nwait 500\nclick 138 422\nwait 500\nclick 125 420\nwait 500\n"
                         "click 322 410\nwait 3000\nclick 321 410\nwait 2000\nclick 572 127\nwait 500\n";
    script += dump + esc + dump + "click 53 353\nwait 300\nclick 572 323\nwait 500\nclick 572 99\nwait 500\n";
    script += dump + esc + dump + esc + dump + "close\n";
    const RunResult r = run_program(script);
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_EQ(r.views.size(), 5u) << r.log;
    const auto panel = [&](size_t page) {
        const size_t at = r.views[page].find("\npanel ");
        return at == std::string::npos ? "" : r.views[page].substr(at + 1, r.views[page].find('\n', at + 1) - at - 1);
    };
    EXPECT_NE(panel(0).find(" title Strategic|Map"), std::string::npos) << panel(0);
    EXPECT_NE(panel(1).find("question 0 cut 0 title Main|Menu"), std::string::npos) << panel(1);
    EXPECT_NE(panel(2).find(" title Unit Goto|Menu"), std::string::npos) << panel(2);
    EXPECT_NE(panel(3).find("question 0 cut 0 title Unit|Menu"), std::string::npos) << panel(3);
    EXPECT_NE(panel(4).find("question 1 cut 0 title Quit|Game?"), std::string::npos) << panel(4);
    EXPECT_EQ(r.log.find("EXCEPTION"), std::string::npos) << r.log;
}
