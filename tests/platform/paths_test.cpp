/*
 * Checks how the game's own file names, with backslashes and any letter case, become paths on disk
 * inside the game folder, and how that folder and the run mode are chosen. The fixture tests write
 * small files into a temporary folder, then compare what map_path and open_file make of a name
 * with the exact path expected. The game folder and the environment variables are state of the
 * whole process, so the tests outside the fixture set what they need first, and the last one puts
 * back what it found.
 */
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "tests/support/test_support.h"

using namespace platform;

namespace {
class Paths : public test::HeadlessTest {
protected:
    // Uses EXPECT because the ASSERT macros return without a value, which a function returning a
    // string cannot do. A refused name is reported and the caller's comparison still runs.
    std::string real(const std::string& logical) {
        std::string out;
        EXPECT_TRUE(map_path(logical, out)) << logical;
        return out;
    }
};
} // namespace

TEST_F(Paths, BackslashesAndCaseMapOntoTheFilesOnDisk) {
    folder.write("shapes/palette.bmp", "P");
    folder.write("maps/WarSmal1/hy_space.dat", "S");
    EXPECT_EQ(real("Shapes\\PALETTE.BMP"), folder.path() + "/shapes/palette.bmp");
    EXPECT_EQ(real("maps\\warsmal1\\HY_SPACE.DAT"), folder.path() + "/maps/WarSmal1/hy_space.dat");
    // Both separators may be mixed in one name, and a "." part between them drops out of the
    // result.
    EXPECT_EQ(real("maps/warsmal1\\.\\hy_space.dat"), folder.path() + "/maps/WarSmal1/hy_space.dat");
    FILE* f = open_file("SHAPES\\Palette.bmp", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fgetc(f), 'P');
    std::fclose(f);
}

// Names that exist in several cases: the one written exactly wins at every part, else the first
// in name order; a game folder given with a final slash maps the same.
TEST_F(Paths, AnExactNameWinsOverItsCaseVariants) {
    folder.write("Maps/x.dat", "1");
    folder.write("maps/x.dat", "2");
    folder.write("maps/Y.dat", "3");
    EXPECT_EQ(real("maps\\x.dat"), folder.path() + "/maps/x.dat");
    EXPECT_EQ(real("Maps\\x.dat"), folder.path() + "/Maps/x.dat");
    // No folder is spelled MAPS, so name order decides: "Maps" comes before "maps" because a
    // capital M sorts before a small one.
    EXPECT_EQ(real("MAPS\\x.dat"), folder.path() + "/Maps/x.dat");
    // The folder is settled before the file is looked for. Maps is taken first, and the search
    // does not go back to maps/Y.dat, so the missing name stays as written.
    EXPECT_EQ(real("MAPS\\y.dat"), folder.path() + "/Maps/y.dat") << "Maps holds no y.dat in any case";
    EXPECT_EQ(real("maps\\y.dat"), folder.path() + "/maps/Y.dat");
    // The expected paths below hold one slash after the folder, so the final slash given here must
    // not be doubled.
    set_game_folder(folder.path() + "/");
    EXPECT_EQ(real("maps\\x.dat"), folder.path() + "/maps/x.dat");
    EXPECT_EQ(real("maps\\y.dat"), folder.path() + "/maps/Y.dat");
}

TEST_F(Paths, MissingPartsKeepTheirGivenNamesSoFilesCanBeCreated) {
    folder.write("log/old.txt", "");
    EXPECT_EQ(real("LOG\\new.txt"), folder.path() + "/log/new.txt");
    EXPECT_EQ(real("nofolder\\File.TXT"), folder.path() + "/nofolder/File.TXT");
    // Mapping a missing name succeeds without creating anything, so opening it for reading still
    // fails.
    EXPECT_EQ(open_file("nofolder\\File.TXT", "rb"), nullptr);
}

TEST_F(Paths, NamesThatWouldLeaveTheGameFolderAreRefused) {
    // Parts that climb above the folder, absolute paths, drive letters, and names with no part
    // left to name a file.
    const char* refused[] = {"..\\PALETTE.BMP",
                             "shapes\\..\\..\\etc\\passwd",
                             "\\etc\\passwd",
                             "/etc/passwd",
                             "C:\\autoexec.bat",
                             "c:x",
                             "..",
                             "",
                             "\\",
                             "log/../../x",
                             "."};
    for (const char* p : refused) {
        // A preset value shows that a refusal leaves the caller's string alone.
        std::string out = "unchanged";
        EXPECT_FALSE(map_path(p, out)) << p;
        EXPECT_EQ(out, "unchanged") << p;
        EXPECT_EQ(open_file(p, "rb"), nullptr) << p;
    }
    std::string sink;
    // The length 5 is given by hand, since a plain literal would end at the NUL and arrive as the
    // acceptable name "log".
    EXPECT_FALSE(map_path(std::string_view("log\0x", 5), sink)) << "embedded NUL";
}

TEST_F(Paths, FoldersAreNotOpenedAsFiles) {
    folder.write("shapes/x.shp", "");
    // On Linux fopen can open a folder for reading and fail only at the first read, so a null here
    // needs a check beyond fopen's own result.
    EXPECT_EQ(open_file("shapes", "rb"), nullptr);
}

TEST_F(Paths, LogAndSaveFoldersAreCreatedWhenMissing) {
    EXPECT_FALSE(folder.exists("log"));
    ASSERT_TRUE(ensure_game_folders());
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() + "/log"));
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() + "/save"));
    FILE* f = open_file("log\\halcy.out", "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(folder.exists("log/halcy.out"));
    // A plain file where the folder should be cannot be made into one.
    test::TempFolder other;
    other.write("save", "not a folder");
    set_game_folder(other.path());
    EXPECT_FALSE(ensure_game_folders());
}

TEST(GameFolder, HalcyHomeWinsOverTheExecutableFolder) {
    // An empty name clears any folder set earlier, so that the lookup below decides.
    set_game_folder("");
    ::setenv("HALCY_HOME", "/tmp/halcy-home-test", 1);
    EXPECT_EQ(game_folder(), "/tmp/halcy-home-test");
    ::unsetenv("HALCY_HOME");
    const std::string exe_dir = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    // Nothing is reset between the two calls, so this also shows that the folder taken from the
    // environment was not remembered.
    EXPECT_EQ(game_folder(), exe_dir);
}

// One rule for HALCY_HEADLESS, which the back end, the sound output and the network script all
// ask: exactly "1". A run under test is a headless one or one marked HALCY_TEST=1.
TEST(Environment, HeadlessIsExactlyOneAndATestRunIsHeadlessOrMarked) {
    const struct {
        const char* headless; // null: unset
        const char* test;
        bool is_headless, is_test;
    } cases[] = {
        {"1", nullptr, true, true},  {"10", nullptr, false, false},    {"1 ", nullptr, false, false},
        {"", nullptr, false, false}, {nullptr, nullptr, false, false}, {"yes", nullptr, false, false},
        {nullptr, "1", false, true}, {"10", "1", false, true},         {nullptr, "yes", false, false},
    };
    // The pointer serves later only to tell unset from empty. The text is copied at once because
    // setenv and unsetenv may invalidate what getenv returned.
    const char* saved_headless = std::getenv("HALCY_HEADLESS");
    const std::string kept_headless = saved_headless ? saved_headless : "";
    const char* saved_test = std::getenv("HALCY_TEST");
    const std::string kept_test = saved_test ? saved_test : "";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.headless ? c.headless : "(unset)") + " / " + (c.test ? c.test : "(unset)"));
        if (c.headless)
            setenv("HALCY_HEADLESS", c.headless, 1);
        else
            unsetenv("HALCY_HEADLESS");
        if (c.test)
            setenv("HALCY_TEST", c.test, 1);
        else
            unsetenv("HALCY_TEST");
        EXPECT_EQ(platform::headless_requested(), c.is_headless);
        EXPECT_EQ(platform::backend_from_environment() == platform::BackendKind::headless, c.is_headless);
        EXPECT_EQ(platform::test_run(), c.is_test);
    }
    if (saved_headless)
        setenv("HALCY_HEADLESS", kept_headless.c_str(), 1);
    else
        unsetenv("HALCY_HEADLESS");
    if (saved_test)
        setenv("HALCY_TEST", kept_test.c_str(), 1);
    else
        unsetenv("HALCY_TEST");
}
