#include <stdexcept>
#include <string>

#include "app/window_proc.h"
#include "shell/diagnostics.h"
#include "shell/log_lines.h"
#include "shell/surfaces.h"
#include "tests/support/test_support.h"
#include "world/random.h"

namespace {

// Opens the two logs the reporter writes in the test's game folder and closes them again.
class Reporter : public test::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        ASSERT_TRUE(platform::ensure_game_folders());
        main_log = stream_open("log\\halcy.out", "w");
        debug_log = stream_open("log\\debug.log", "w");
        ASSERT_NE(main_log, nullptr);
        ASSERT_NE(debug_log, nullptr);
    }
    void TearDown() override {
        close_logs();
        HeadlessTest::TearDown();
    }
    void close_logs() {
        if (main_log) main_log->close();
        if (debug_log) debug_log->close();
        main_log = debug_log = nullptr;
    }
    test::ReportRecorder recorder;
};

} // namespace

// Each code's first report is written with the hint given with it, so that a later fault of
// another kind shows in the log beside the first; a code met again is not written again, and a
// report without a hint does not take an earlier report's.
TEST_F(Reporter, EachCodesFirstReportIsWrittenWithItsOwnHint) {
    report_exception_hint(4242, "world/units.cpp: kill_unit");
    report_exception(17);
    report_exception_hint(99, "second hint");
    report_exception(4242);
    report_exception_hint(17, "third hint");
    close_logs();
    const std::string debug = folder.read("log/debug.log");
    const std::string out = folder.read("log/halcy.out");
    EXPECT_EQ(debug, "EXCEPTION hint: world/units.cpp: kill_unit\nEXCEPTION 4242\nEXCEPTION 17\n"
                     "EXCEPTION hint: second hint\nEXCEPTION 99\n");
    EXPECT_EQ(out.rfind("EXCEPTION hint: world/units.cpp: kill_unit\nEXCEPTION 4242\ntime = ", 0), 0u) << out;
    EXPECT_NE(out.find("\nEXCEPTION 17\ntime = "), std::string::npos) << out;
    EXPECT_NE(out.find("\nEXCEPTION hint: second hint\nEXCEPTION 99\ntime = "), std::string::npos) << out;
    EXPECT_EQ(out.find("third"), std::string::npos) << out;
    // Every report reaches the observer, written or not.
    EXPECT_TRUE(recorder.were({4242, 17, 99, 4242, 17}));
}

// A run that meets ever new codes writes a bounded number of them, then says so once.
TEST_F(Reporter, TheCodesWrittenAreBounded) {
    for (int code = 1000; code < 1200; ++code)
        report_exception(code);
    close_logs();
    const std::string debug = folder.read("log/debug.log");
    const std::string out = folder.read("log/halcy.out");
    EXPECT_NE(debug.find("EXCEPTION 1063\n"), std::string::npos) << debug;
    EXPECT_EQ(debug.find("EXCEPTION 1064\n"), std::string::npos) << debug;
    const std::string note = "EXCEPTION codes beyond the first 64 are not written\n";
    const size_t at = out.find(note);
    EXPECT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find(note, at + 1), std::string::npos) << "said once";
    EXPECT_EQ(out.size(), at + note.size()) << "nothing after it";
    for (int code = 1000; code < 1200; ++code)
        EXPECT_EQ(recorder.count(code), 1) << "every report reaches the observer";
}

TEST_F(Reporter, AReportWithoutHintWritesNoHintLine) {
    report_exception(3927);
    close_logs();
    EXPECT_EQ(folder.read("log/debug.log"), "EXCEPTION 3927\n");
    EXPECT_TRUE(recorder.were({3927}));
}

TEST_F(Reporter, CatchAllReportsItsCodeWithFileAndLabelAndReturnsFalse) {
    const bool ok = guarded(9115, "WinMain", [] { throw std::runtime_error("boom"); });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(recorder.were({9115}));
    EXPECT_STREQ(catch_text, "tests/shell/diagnostics_test.cpp: WinMain");
    close_logs();
    EXPECT_EQ(folder.read("log/debug.log"),
              "EXCEPTION hint: tests/shell/diagnostics_test.cpp: WinMain\nEXCEPTION 9115\n");
    EXPECT_TRUE(guarded(1, "fine", [] {}));
}

TEST_F(Reporter, CatchAllLetsTheExitExceptionThroughAndBoundsItsText) {
    EXPECT_THROW(guarded(8000, "x", [] { platform::exit_process(3); }), platform::ProcessExit);
    EXPECT_TRUE(recorder.codes().empty());
    const std::string long_label(500, 'L');
    guarded(8001, long_label.c_str(), [] { throw 1; });
    EXPECT_EQ(std::string(catch_text).size(), CATCH_TEXT_SIZE - 1);
    EXPECT_TRUE(recorder.were({8001}));
}

TEST_F(Reporter, StreamsOpenByLogicalPathAndMissingFilesGiveNull) {
    EXPECT_EQ(stream_open("shapes\\missing.dat", "rb"), nullptr);
    EXPECT_EQ(stream_open("..\\outside.txt", "w"), nullptr);
    FileStream* s = stream_open("SAVE\\Test.TXT", "w");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->is_open(), 1);
    stream_printf(s, "%d-%s", 7, "x");
    s->close();
    EXPECT_EQ(folder.read("save/Test.TXT"), "7-x");
    EXPECT_EQ(stream_printf(nullptr, "ignored %d", 1), 0);
}

// A report's code is written once a run; the line that says which file failed and why is written
// every time, after any report, and on the standard error when asked.
TEST_F(Reporter, FileErrorLinesAreWrittenEveryTimeAfterAnyReport) {
    report_exception(17);
    report_file_error("save\\game3.sav", "damaged in the units");
    report_exception(664);
    ::testing::internal::CaptureStderr();
    report_file_error("shapes\\hy_units.dat", "no such file", true);
    const std::string err = ::testing::internal::GetCapturedStderr();
    log_error_line("cannot write %s: %s", "save\\game4.sav", "Permission denied");
    report_file_error(nullptr, nullptr);
    close_logs();
    EXPECT_TRUE(recorder.were({17, 664}));
    const std::string out = folder.read("log/halcy.out");
    EXPECT_NE(out.find("EXCEPTION 664"), std::string::npos) << "each code's first report is written";
    const size_t first = out.find("cannot read save\\game3.sav: damaged in the units\n");
    const size_t second = out.find("cannot read shapes\\hy_units.dat: no such file\n");
    const size_t third = out.find("cannot write save\\game4.sav: Permission denied\n");
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_NE(out.find("cannot read (no name): unknown reason\n"), std::string::npos) << out;
    EXPECT_EQ(err, "halcy: cannot read shapes\\hy_units.dat: no such file\n");
}

TEST_F(Reporter, AFileThatDoesNotOpenIsExplained) {
    folder.write("shapes/there.dat", "x");
    folder.write("shapes/folder/inside.dat", "x");
    folder.write("maps/notafolder", "x");
    struct Case {
        const char* path;
        const char* mode;
        const char* reason;
        bool missing;
    } cases[] = {
        {"shapes\\there.dat", "rb", "", false},
        {"shapes\\absent.dat", "rb", "no such file", true},
        {"shapes\\folder", "rb", "a folder, not a file", false},
        {"maps\\notafolder\\hy_space.dat", "rb", "maps\\notafolder is a file, not a folder", false},
        {"nowhere\\deeper\\x.dat", "wb", "the folder nowhere\\deeper is missing", true},
        {"..\\outside.dat", "rb", "not a name inside the game folder", false},
        {"", "rb", "not a name inside the game folder", false},
    };
    for (const Case& c : cases) {
        bool missing = !c.missing;
        EXPECT_EQ(file_open_failure(c.path, c.mode, &missing), c.reason) << c.path;
        EXPECT_EQ(missing, c.missing) << c.path;
    }
    // Asking about a file to be written leaves it as it was.
    EXPECT_EQ(file_open_failure("shapes\\there.dat", "wb"), "");
    EXPECT_EQ(folder.read("shapes/there.dat"), "x");
}

TEST_F(Reporter, OnScreenLogLinesAreCutTo99CharactersAndTheRingWraps) {
    open_display();
    ASSERT_EQ(setup_back_buffer(), 0);
    slog_clear();
    const std::string long_text(150, 'x');
    slog_add(long_text.c_str(), 0);
    EXPECT_EQ(std::string(slog_lines[0]), std::string(99, 'x'));
    for (int i = 1; i < SLOG_LINES; ++i)
        slog_add(std::to_string(i).c_str(), 0);
    EXPECT_EQ(slog_position, 0);
    slog_add("wrapped", 0);
    EXPECT_STREQ(slog_lines[0], "wrapped");
    EXPECT_STREQ(slog_lines[34], "34");
    slog_clear();
}

// A line that ordinary play writes again and again is written a few times and then counted, at each
// power of ten; another kind of line is counted on its own.
TEST_F(Reporter, ARepeatedLineIsWrittenAFewTimesThenCountedAtPowersOfTen) {
    for (int i = 1; i <= 1000; ++i) {
        const std::string line = "seed " + std::to_string(i);
        log_repeated_line("seed", line.c_str());
    }
    log_repeated_line("other", "other line");
    close_logs();
    const std::string out = folder.read("log/halcy.out");
    std::string expected;
    for (int i = 1; i <= LOG_REPEAT_LIMIT; ++i)
        expected += "seed " + std::to_string(i) + "\n";
    expected += "the line \"seed\" came 10 times: more of it are counted, not written\n"
                "the line \"seed\" came 100 times\n"
                "the line \"seed\" came 1000 times\n"
                "other line\n";
    EXPECT_EQ(out, expected);
}

// The counters of the random source are read for every network message that carries a seed: the
// log holds a few of those lines however many messages a game sends.
TEST_F(Reporter, TheRandomSourcesCountersAreLoggedAFewTimesWhateverTheMessages) {
    for (int i = 0; i < 20000; ++i) {
        random_range(0, 10);
        random_info(nullptr, nullptr, nullptr, 1);
    }
    close_logs();
    const std::string out = folder.read("log/halcy.out");
    size_t lines = 0;
    for (char c : out)
        lines += c == '\n';
    EXPECT_EQ(out.rfind("Random Info - count = 1, chksum = ", 0), 0u) << out;
    EXPECT_LE(lines, 15u) << out;
    EXPECT_NE(out.find("the line \"Random Info\" came 10000 times"), std::string::npos) << out;
}
