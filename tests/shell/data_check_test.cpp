// The start-up check of the screens' pictures over damaged copies in a test game folder: each
// required file that is missing, cut short, not a shape file or short of pictures stops the program
// with a message that names the file and the reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "shell/data_check.h"
#include "shell/diagnostics.h"
#include "tests/support/test_support.h"
#include "tools/mkdata/canvas.h"
#include "tools/mkdata/kit.h"

namespace {

class DataCheck : public test::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        ASSERT_TRUE(test::write_game_kit());
        open_logs();
    }
    // The real file under the game folder of a logical path.
    std::string real(const char* logical) const {
        std::string out = logical;
        for (char& c : out)
            if (c == '\\') c = '/';
        return out;
    }
    // Runs the check; the message on the standard error when it stopped the program, else "".
    static std::string stop_message() {
        testing::internal::CaptureStderr();
        bool stopped = false;
        try {
            require_screen_files();
        } catch (const platform::ProcessExit& e) {
            stopped = e.code != 0;
        }
        const std::string err = testing::internal::GetCapturedStderr();
        return stopped ? err : "";
    }
    test::ReportRecorder reports;
};

TEST_F(DataCheck, TheKitsFilesPass) {
    EXPECT_EQ(stop_message(), "");
}

TEST_F(DataCheck, EachDamagedScreenFileStopsTheProgramNamingItAndWhy) {
    // A shape file of one picture: sound, but short of what any screen draws.
    std::vector<ShapeFrameImage> few;
    for (int i = 0; i < 1; ++i)
        few.push_back(mkdata::Canvas(4, 4, 1).frame());
    const std::vector<uint8_t> small = build_shape_file(few);
    const struct {
        const char* damage;
        std::string bytes; // none: the file is removed
        bool remove;
        const char* reason;
    } cases[] = {
        {"missing", "", true, "no such file"},
        {"garbage", std::string(64, 'x'), false, ""},
        {"empty", "", false, ""},
        {"too few pictures", std::string(small.begin(), small.end()), false, "holds 1 pictures"},
    };
    for (const RequiredShapeFile& file : REQUIRED_SHAPE_FILES) {
        const std::string path = real(file.path);
        const std::string intact = folder.read(path);
        for (const auto& c : cases) {
            if (c.remove)
                std::filesystem::remove(std::filesystem::path(folder.path()) / path);
            else
                folder.write(path, c.bytes);
            reports.clear();
            const std::string message = stop_message();
            // A file that does not open is reported as such; a damaged one is only named.
            EXPECT_TRUE(reports.were(c.remove ? std::vector<int>{3449} : std::vector<int>{}))
                << file.path << " " << c.damage;
            EXPECT_NE(message.find(std::string("cannot read ") + file.path + ": "), std::string::npos)
                << file.path << " " << c.damage << ": " << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << file.path << " " << c.damage << ": " << message;
            // The reason follows the name.
            EXPECT_GT(message.size(), std::string("halcy: cannot read : \n").size() + std::string(file.path).size())
                << message;
            folder.write(path, intact);
        }
        EXPECT_EQ(stop_message(), "") << file.path << " restored";
    }
    // The log says it too.
    if (main_log) main_log->flush();
    EXPECT_NE(folder.read("log/halcy.out").find("cannot read shapes\\tacscr.shp"), std::string::npos);
}

// The planets' colour tables too: without one, a map would not show where a unit may move or be
// placed.
TEST_F(DataCheck, ADamagedPaletteColourTableOrFontStopsTheProgramNamingItAndWhy) {
    const struct {
        const char* file;    // in the test folder
        const char* logical; // as the message names it
    } files[] = {{"palette.bmp", "palette.bmp"},
                 {"shapes/mars_m.lk", "shapes\\mars_m.lk"},
                 {"shapes/mars_p.lk", "shapes\\mars_p.lk"},
                 {"shapes/earth_m.lk", "shapes\\earth_m.lk"},
                 {"shapes/earth_p.lk", "shapes\\earth_p.lk"},
                 {"shapes/moon_m.lk", "shapes\\moon_m.lk"},
                 {"shapes/moon_p.lk", "shapes\\moon_p.lk"},
                 {"shapes/venus_m.lk", "shapes\\venus_m.lk"},
                 {"shapes/venus_p.lk", "shapes\\venus_p.lk"},
                 {"shapes/hyfnt1.fnt", "shapes\\hyfnt1.fnt"},
                 {"shapes/hyfnt2.fnt", "shapes\\hyfnt2.fnt"},
                 {"shapes/hyfnt3.fnt", "shapes\\hyfnt3.fnt"}};
    for (const auto& f : files) {
        const std::string intact = folder.read(f.file);
        for (const bool remove : {true, false}) {
            if (remove)
                std::filesystem::remove(std::filesystem::path(folder.path()) / f.file);
            else
                folder.write(f.file, std::string(20, '\x01'));
            reports.clear();
            const std::string message = stop_message();
            // A font that does not open is reported as such; the palette, the colour tables and
            // damaged files are only named.
            const bool font = std::string(f.file).ends_with(".fnt");
            EXPECT_TRUE(reports.were(remove && font ? std::vector<int>{3449} : std::vector<int>{})) << f.file;
            const std::string named = std::string("halcy: cannot read ") + f.logical + ": ";
            const size_t at = message.find(named);
            ASSERT_NE(at, std::string::npos) << f.file << (remove ? " missing: " : " damaged: ") << message;
            EXPECT_GT(message.size(), at + named.size() + 1) << "a reason follows: " << message;
            if (remove) {
                EXPECT_NE(message.find("no such file"), std::string::npos) << message;
            }
            folder.write(f.file, intact);
        }
    }
    EXPECT_EQ(stop_message(), "");
}

} // namespace
