#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "shell/diagnostics.h"
#include "shell/shape_draw.h"
#include "shell/shape_format.h"
#include "shell/shapes.h"
#include "tests/shell/shape_samples.h"
#include "tests/support/test_support.h"
#include "tools/mkdata/kit.h"

namespace {

std::string shape_bytes_as_string(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Decodes a frame with a reference decoder written from the format alone: -1 where the row
// leaves the pixel alone.
std::vector<int> reference_decode(const ShapeFile& s, int frame, int& w, int& h) {
    const uint8_t* p = s.image(frame);
    const FrameHeader hd = read_frame_header(p);
    w = hd.x1 - hd.x0 + 1;
    h = hd.y1 - hd.y0 + 1;
    std::vector<int> px(static_cast<size_t>(w * h), -1);
    p += SHAPE_FRAME_HEADER_SIZE;
    for (int y = 0; y < h; ++y) {
        int x = 0;
        for (uint8_t b; (b = *p++) != 0;) {
            if (b == 1)
                x += *p++;
            else if (b & 1)
                for (int n = b / 2; n > 0; --n)
                    px[static_cast<size_t>(y * w + x++)] = *p++;
            else {
                const int c = *p++;
                for (int n = b / 2; n > 0; --n)
                    px[static_cast<size_t>(y * w + x++)] = c;
            }
        }
    }
    return px;
}

class ShapeFiles : public test::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        shape_cache_clear();
    }
    void TearDown() override {
        shape_cache_clear();
        HeadlessTest::TearDown();
    }
    void write_shape(const std::string& relative, int colour, int frames = 1) {
        std::vector<ShapeFrameImage> f;
        for (int i = 0; i < frames; ++i) {
            ShapeFrameImage img;
            img.width = img.box_width = 2;
            img.height = img.box_height = 1;
            img.pixels = {static_cast<uint8_t>(colour), static_cast<uint8_t>(i)};
            f.push_back(img);
        }
        folder.write(relative, shape_bytes_as_string(build_shape_file(f)));
    }
    test::ReportRecorder recorder;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// The format: writer, checker and a reference decoder agree

TEST(ShapeFormat, WriterRoundTripsEveryPixelThroughTheChecker) {
    std::mt19937 rng(7);
    for (int round = 0; round < 60; ++round) {
        std::vector<ShapeFrameImage> frames;
        std::vector<test::SampleFrame> samples;
        for (int k = 0; k < 6; ++k) {
            test::SampleFrame s = test::random_frame(rng, 300, 20); // rows longer than a skip or a run
            ShapeFrameImage img;
            img.width = s.w;
            img.height = s.h;
            img.x0 = s.x0;
            img.y0 = s.y0;
            img.box_width = s.w;
            img.box_height = s.h;
            img.transparent = 255;
            for (int v : s.px)
                img.pixels.push_back(v < 0 ? 255 : static_cast<uint8_t>(v));
            for (int& v : s.px)
                if (v == 255) v = -1;
            frames.push_back(img);
            samples.push_back(s);
        }
        const std::vector<uint8_t> bytes = build_shape_file(frames);
        std::string why;
        auto shape = shape_file_from_bytes(bytes.data(), bytes.size(), &why);
        ASSERT_TRUE(shape) << why;
        ASSERT_EQ(shape_frame_count(shape.get()), 6);
        for (int k = 0; k < 6; ++k) {
            int w, h;
            const std::vector<int> px = reference_decode(*shape, k, w, h);
            ASSERT_EQ(w, samples[k].w);
            ASSERT_EQ(h, samples[k].h);
            // The box is what was given; pixels inside it that were transparent stay untouched.
            EXPECT_EQ(px, samples[k].px) << "round " << round << " frame " << k;
        }
    }
}

TEST(ShapeFormat, EncoderFollowsTheRunRules) {
    // 300 transparent, 3 equal, 2 equal, 1 transparent, 200 noise, 130 equal, a transparent tail.
    std::vector<uint8_t> row(300, 0);
    row.insert(row.end(), {5, 5, 5, 6, 6, 0});
    for (int i = 0; i < 200; ++i)
        row.push_back(static_cast<uint8_t>(1 + (i * 37) % 200));
    row.insert(row.end(), 130, 9);
    row.insert(row.end(), 10, 0);
    std::vector<uint8_t> out;
    encode_shape_row(row.data(), static_cast<int>(row.size()), 0, out);

    std::vector<uint8_t> expected = {1, 255, 1, 45, shape_fill_token(3), 5, shape_literal_token(2), 6, 6, 1, 1};
    expected.push_back(shape_literal_token(127));
    expected.insert(expected.end(), row.begin() + 306, row.begin() + 306 + 127);
    expected.push_back(shape_literal_token(73));
    expected.insert(expected.end(), row.begin() + 306 + 127, row.begin() + 506);
    expected.insert(expected.end(), {shape_fill_token(127), 9, shape_fill_token(3), 9, SHAPE_TOKEN_END});
    EXPECT_EQ(out, expected);

    // Without a transparent value every pixel is written, the zeros as a fill.
    out.clear();
    const uint8_t zeros[4] = {0, 0, 0, 0};
    encode_shape_row(zeros, 4, -1, out);
    EXPECT_EQ(out, (std::vector<uint8_t>{shape_fill_token(4), 0, SHAPE_TOKEN_END}));
}

TEST(ShapeFormat, FrameFromPixelsCutsTheBoxToWhatIsNotTransparent) {
    std::vector<uint8_t> pic(10 * 8, 255);
    pic[2 * 10 + 3] = 1;
    pic[5 * 10 + 7] = 2;
    const ShapeFrameImage f = frame_from_pixels(pic.data(), 10, 10, 8, 255, 4, 4, 4, 4);
    EXPECT_EQ(f.x0, -1);
    EXPECT_EQ(f.y0, -2);
    EXPECT_EQ(f.box_width, 5);
    EXPECT_EQ(f.box_height, 4);
    EXPECT_EQ(f.width, 10);
    const ShapeFrameImage empty = frame_from_pixels(std::vector<uint8_t>(4, 255).data(), 2, 2, 2, 255);
    EXPECT_EQ(empty.box_width, 0);
    const std::vector<uint8_t> bytes = build_shape_file({f, empty});
    auto s = shape_file_from_bytes(bytes.data(), bytes.size());
    ASSERT_TRUE(s);
    EXPECT_EQ(shape_frame_size(s.get(), 1) & 0xFFFF, 0) << "an empty frame has no rows";
}

TEST(ShapeFormat, RandomEncodingsPassTheCheckerAndDecodeToTheirPixels) {
    std::mt19937 rng(11);
    for (int round = 0; round < 200; ++round) {
        std::vector<test::SampleFrame> frames;
        for (int k = 0; k < 4; ++k)
            frames.push_back(test::random_frame(rng));
        const std::vector<uint8_t> bytes = test::make_shape_file(frames, rng, round % 2 == 0);
        std::string why;
        auto s = shape_file_from_bytes(bytes.data(), bytes.size(), &why);
        ASSERT_TRUE(s) << why;
        for (int k = 0; k < 4; ++k) {
            int w, h;
            EXPECT_EQ(reference_decode(*s, k, w, h), frames[k].px);
        }
        if (round % 2 == 0) {
            EXPECT_EQ(s->images[4], s->images[0]) << "a frame entry may share an image";
        }
    }
}

// Every way a file can be damaged that the checker must catch, each made from a sound file.
TEST(ShapeFormat, CheckerRefusesDamagedFiles) {
    std::mt19937 rng(3);
    test::SampleFrame a, b = test::random_frame(rng);
    a.x0 = -3;
    a.y0 = 2;
    a.w = 10;
    a.h = 5;
    a.px.assign(50, 9); // opaque, so that every row covers its box's whole width
    const std::vector<uint8_t> good = test::make_shape_file({a, b}, rng);
    ASSERT_TRUE(validate_shape_file(good.data(), good.size()));
    const size_t table = SHAPE_FILE_HEADER_SIZE;
    const uint32_t first = static_cast<uint32_t>(le_read32(good.data() + table));
    const uint32_t second = static_cast<uint32_t>(le_read32(good.data() + table + 8));

    struct Damage {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> apply;
    };
    const Damage cases[] = {
        {"negative frame count", [](auto& f) { le_write32(f.data() + 4, -1); }},
        {"frame table past the end", [](auto& f) { le_write32(f.data() + 4, 1 << 20); }},
        {"image offset past the end", [&](auto& f) { le_write32(f.data() + table, static_cast<int32_t>(f.size())); }},
        {"image offset inside the frame table", [&](auto& f) { le_write32(f.data() + table, 8); }},
        {"negative image offset", [&](auto& f) { le_write32(f.data() + table, -24); }},
        {"palette block past the end",
         [&](auto& f) { le_write32(f.data() + table + 4, static_cast<int32_t>(f.size() - 2)); }},
        {"palette block of too many entries",
         [&](auto& f) {
             le_write32(f.data() + table + 4, static_cast<int32_t>(second));
             le_write32(f.data() + second, 1 << 28);
         }},
        {"box beyond 16 bits", [&](auto& f) { le_write32(f.data() + first + 16, 40000); }},
        {"box taller than its rows",
         [&](auto& f) { le_write32(f.data() + first + 20, le_read32(f.data() + first + 20) + 200); }},
        {"row wider than its box",
         [&](auto& f) { le_write32(f.data() + first + 16, le_read32(f.data() + first + 8)); }},
        {"images overlapping", [&](auto& f) { le_write32(f.data() + table + 8, static_cast<int32_t>(first + 24)); }},
    };
    for (const Damage& d : cases) {
        std::vector<uint8_t> f = good;
        d.apply(f);
        std::string why;
        EXPECT_FALSE(validate_shape_file(f.data(), f.size(), &why)) << d.what;
        EXPECT_FALSE(why.empty()) << d.what;
    }
    // Any cut of the file leaves a frame reaching past its end.
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(validate_shape_file(good.data(), n)) << n;
}

TEST(ShapeFormat, FrameQueriesReadTheHeaderAndRefuseFramesNotInTheFile) {
    ShapeFrameImage f;
    f.width = 30;
    f.height = 20;
    f.hot_x = 4;
    f.hot_y = -3;
    f.x0 = -2;
    f.y0 = 5;
    f.box_width = 7;
    f.box_height = 3;
    f.pixels.assign(21, 1);
    const std::vector<uint8_t> bytes = build_shape_file({f});
    auto s = shape_file_from_bytes(bytes.data(), bytes.size());
    ASSERT_TRUE(s);
    EXPECT_EQ(shape_frame_count(s.get()), 1);
    EXPECT_EQ(shape_frame_dims(s.get(), 0), (30 << 16) | 20);
    EXPECT_EQ(shape_high(shape_frame_hotspot(s.get(), 0)), 4);
    EXPECT_EQ(shape_low(shape_frame_hotspot(s.get(), 0)), -3);
    EXPECT_EQ(shape_frame_size(s.get(), 0), (7 << 16) | 3);
    EXPECT_EQ(shape_high(shape_frame_origin(s.get(), 0)), -2);
    EXPECT_EQ(shape_low(shape_frame_origin(s.get(), 0)), 5);
    for (int bad : {-1, 1, 1000}) {
        EXPECT_EQ(shape_frame_dims(s.get(), bad), 0);
        EXPECT_EQ(shape_frame_size(s.get(), bad), 0);
    }
    EXPECT_EQ(shape_frame_count(nullptr), 0);
}

// ---------------------------------------------------------------------------------------------
// Whole-file readers

TEST_F(ShapeFiles, LoadFileAddsAZeroByteAndReportsAMissingFile) {
    folder.write("shapes/empty.dat", "");
    folder.write("shapes/abc.dat", "abc");
    auto empty = load_file("shapes\\empty.dat");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 0u);
    EXPECT_EQ(empty->data, std::vector<uint8_t>{0});
    auto abc = load_file("shapes\\ABC.DAT");
    ASSERT_TRUE(abc);
    EXPECT_EQ(abc->data, (std::vector<uint8_t>{'a', 'b', 'c', 0}));
    EXPECT_TRUE(recorder.codes().empty());
    open_logs();
    EXPECT_FALSE(load_file("shapes\\missing.dat"));
    EXPECT_TRUE(recorder.saw(3449));
    main_log->flush();
    EXPECT_NE(folder.read("log/halcy.out").find("cannot read shapes\\missing.dat: no such file\n"), std::string::npos);
}

TEST_F(ShapeFiles, ReadFileIntoNeverWritesPastItsBuffer) {
    folder.write("map.dat", std::string(100, 'x'));
    std::vector<char> buffer(120, '-');
    size_t got = 0;
    EXPECT_EQ(read_file_into("map.dat", buffer.data(), 100, &got), buffer.data());
    EXPECT_EQ(got, 100u);
    EXPECT_EQ(buffer[99], 'x');
    EXPECT_EQ(buffer[100], '-');
    EXPECT_TRUE(recorder.codes().empty());

    // One byte too many for the buffer: refused before anything is read.
    std::fill(buffer.begin(), buffer.end(), '-');
    EXPECT_EQ(read_file_into("map.dat", buffer.data(), 99, &got), nullptr);
    EXPECT_TRUE(recorder.saw(500));
    EXPECT_EQ(buffer[0], '-');
    EXPECT_EQ(got, 0u);

    recorder.clear();
    EXPECT_EQ(read_file_into("none.dat", buffer.data(), 120), nullptr);
    EXPECT_TRUE(recorder.saw(498));
}

// ---------------------------------------------------------------------------------------------
// The shape cache

TEST_F(ShapeFiles, CacheHandsOutEachPathOnceAndTellsCaseVariantsApart) {
    write_shape("shapes/a.shp", 1);
    ShapeFile* a = get_shape("shapes\\a.shp");
    ASSERT_TRUE(a);
    EXPECT_EQ(last_shape_index, 0);
    // Changing the file on disk changes nothing: it is read only once.
    write_shape("shapes/a.shp", 2, 3);
    EXPECT_EQ(get_shape("shapes\\a.shp"), a);
    EXPECT_EQ(shape_frame_count(a), 1);
    // The platform finds the same file by another case, but the cache keeps it apart.
    ShapeFile* upper = get_shape("SHAPES\\A.SHP");
    ASSERT_TRUE(upper);
    EXPECT_NE(upper, a);
    EXPECT_EQ(shape_frame_count(upper), 3);
    EXPECT_EQ(shape_cache_count, 2);
    EXPECT_EQ(shape_key(a), 1);
    EXPECT_EQ(shape_key(upper), 2);
    EXPECT_EQ(shape_key(nullptr), 0);
}

TEST_F(ShapeFiles, AFailedLoadLeavesItsEntryForTheNextPath) {
    write_shape("shapes/a.shp", 1);
    folder.write("shapes/bad.shp", "not a shape file at all");
    ASSERT_TRUE(get_shape("shapes\\a.shp"));
    EXPECT_EQ(get_shape("shapes\\missing.shp"), nullptr);
    EXPECT_TRUE(recorder.were({3449, 461}));
    EXPECT_EQ(last_shape_index, -1);
    recorder.clear();
    EXPECT_EQ(get_shape("shapes\\bad.shp"), nullptr) << "a damaged file does not load";
    EXPECT_TRUE(recorder.were({461}));
    EXPECT_EQ(shape_cache_count, 2);
    write_shape("shapes/b.shp", 1);
    ASSERT_TRUE(get_shape("shapes\\b.shp"));
    EXPECT_EQ(last_shape_index, 1) << "the free entry is taken again";
    EXPECT_EQ(shape_cache_count, 2);
}

// A map asks for its pictures once per cell: a file that does not load is read, reported and
// logged once, whatever the number of cells, and stays refused until the cache is cleared.
TEST_F(ShapeFiles, AShapeThatDidNotLoadIsReadAndReportedOnceUntilTheCacheIsCleared) {
    struct Case {
        const char* what;
        const char* path;
        const char* file;       // the file on disk at first, null for none
        std::vector<int> codes; // reported by the first request
        const char* log_line;   // the one line the log gets
    };
    const Case cases[] = {
        {"missing", "shapes\\gone.shp", nullptr, {3449, 461}, "cannot read shapes\\gone.shp: "},
        {"damaged", "shapes\\torn.shp", "shapes/torn.shp", {461}, "Bad shape file shapes\\torn.shp: "},
    };
    open_logs();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.file) folder.write(c.file, "SHP not really");
        recorder.clear();
        const int reads = shape_cache_reads;
        for (int cell = 0; cell < 616; ++cell)
            ASSERT_EQ(get_shape(c.path), nullptr);
        EXPECT_EQ(shape_cache_reads, reads + 1) << "the file was read again";
        EXPECT_TRUE(recorder.were(c.codes));
        EXPECT_EQ(last_shape_index, -1);
        main_log->flush();
        const std::string log = folder.read("log/halcy.out");
        const std::string name = std::string(c.path);
        size_t lines = 0;
        for (size_t at = log.find(name); at != std::string::npos; at = log.find(name, at + 1))
            ++lines;
        EXPECT_EQ(lines, 1u) << log;
        EXPECT_NE(log.find(c.log_line), std::string::npos) << log;

        // A good file in its place is not looked at until the cache is cleared.
        write_shape(std::string("shapes/") + (c.path + 7), 4);
        EXPECT_EQ(get_shape(c.path), nullptr);
        EXPECT_EQ(shape_cache_reads, reads + 1);
        shape_cache_clear();
        ASSERT_NE(get_shape(c.path), nullptr);
        EXPECT_EQ(shape_cache_reads, reads + 2);
    }
}

// The cache against a plain model of it (a walk along the entries comparing paths, and a list of
// the paths that failed) over long random sequences of requests: loadable paths, case variants,
// missing and damaged files, more paths than the cache holds, clears between, and paths passed
// now from strings of their own, now from one buffer written over. Every answer,
// the entry it names, the number of reads and the table itself must agree.
TEST_F(ShapeFiles, CacheAgreesWithALinearModelOverRandomRequests) {
    std::vector<std::string> pool;
    std::vector<int> pool_loads; // 1 loads, 0 does not
    for (int i = 0; i < 240; ++i) {
        write_shape("shapes/s" + std::to_string(i) + ".shp", i % 200);
        pool.push_back("shapes\\s" + std::to_string(i) + ".shp");
        pool_loads.push_back(1);
    }
    for (int i = 0; i < 12; ++i) {
        pool.push_back("SHAPES\\S" + std::to_string(i) + ".SHP"); // the same file, another entry
        pool_loads.push_back(1);
    }
    for (int i = 0; i < 6; ++i) {
        pool.push_back("shapes\\none" + std::to_string(i) + ".shp");
        pool_loads.push_back(0);
        folder.write("shapes/bad" + std::to_string(i) + ".shp", std::string(static_cast<size_t>(i), 'x'));
        pool.push_back("shapes\\bad" + std::to_string(i) + ".shp");
        pool_loads.push_back(0);
    }

    struct Model {
        std::vector<std::string> paths; // "" for a free entry
        std::vector<std::string> failed;
        int reads = 0;
        // The entry of the answer, -1 for null.
        int get(const std::string& path, bool loads) {
            int free_entry = -1;
            for (size_t i = 0; i < paths.size(); ++i) {
                if (paths[i] == path) return static_cast<int>(i);
                if (paths[i].empty() && free_entry < 0) free_entry = static_cast<int>(i);
            }
            for (const std::string& f : failed)
                if (f == path) return -1;
            if (free_entry < 0) {
                if (paths.size() >= static_cast<size_t>(SHAPE_CACHE_SIZE)) return -1;
                free_entry = static_cast<int>(paths.size());
                paths.emplace_back();
            }
            ++reads;
            if (!loads) {
                failed.push_back(path);
                return -1;
            }
            paths[static_cast<size_t>(free_entry)] = path;
            return free_entry;
        }
    };

    std::mt19937 rng(2024);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        shape_cache_clear();
        Model model;
        const int reads = shape_cache_reads;
        std::vector<ShapeFile*> first_answer(pool.size(), nullptr);
        // Rounds 0 and 1 stay within the cache; 2 and 3 ask for more paths than it holds.
        const size_t spread = round < 2 ? 150 : pool.size();
        for (int step = 0; step < 2500; ++step) {
            // Mostly paths asked before (small picks), now and then a new or a failing one.
            size_t pick =
                std::min<size_t>(std::geometric_distribution<size_t>(round < 2 ? 0.02 : 0.008)(rng), spread - 1);
            if (rng() % 10 == 0) pick = pool.size() - 1 - rng() % 12; // a failing path
            const std::string& path = pool[pick];
            // Half the requests come through one buffer that each request writes over, as a
            // caller that formats its paths does: the same address, another path.
            char reused[64];
            const bool through_buffer = rng() % 2 == 0;
            if (through_buffer) std::snprintf(reused, sizeof reused, "%s", path.c_str());
            ShapeFile* got = get_shape(through_buffer ? reused : path.c_str());
            const int want = model.get(path, pool_loads[pick] != 0);
            ASSERT_EQ(last_shape_index, want) << path << " at step " << step;
            ASSERT_EQ(got, want < 0 ? nullptr : shape_cache[want].file.get()) << path;
            ASSERT_EQ(shape_cache_count, static_cast<int>(model.paths.size()));
            ASSERT_EQ(shape_cache_reads - reads, model.reads) << path << " at step " << step;
            if (got) {
                if (!first_answer[pick]) first_answer[pick] = got;
                ASSERT_EQ(got, first_answer[pick]) << "a path always gives the same file";
                ASSERT_EQ(shape_key(got), want + 1);
            }
        }
        for (int i = 0; i < shape_cache_count; ++i) {
            EXPECT_EQ(shape_cache[i].in_use != 0, !model.paths[static_cast<size_t>(i)].empty()) << i;
            EXPECT_EQ(shape_cache[i].path, model.paths[static_cast<size_t>(i)]) << i;
        }
        if (round >= 2) {
            EXPECT_EQ(shape_cache_count, SHAPE_CACHE_SIZE) << "the sequence filled the cache";
        }
    }
    // The pool's missing and damaged files are reported (3449 a file that does not open, 461 a
    // shape that does not load), and so are the paths the full cache refuses (460).
    for (const int code : {3449, 461, 460})
        EXPECT_TRUE(recorder.saw(code)) << code;
}

TEST_F(ShapeFiles, TheTwoHundredAndFirstPathIsRefusedAndChangesNothing) {
    for (int i = 0; i < 201; ++i)
        write_shape("shapes/s" + std::to_string(i) + ".shp", i);
    std::vector<ShapeFile*> files;
    for (int i = 0; i < 200; ++i) {
        files.push_back(get_shape(("shapes\\s" + std::to_string(i) + ".shp").c_str()));
        ASSERT_TRUE(files.back());
    }
    EXPECT_TRUE(recorder.codes().empty());
    EXPECT_EQ(get_shape("shapes\\s200.shp"), nullptr);
    EXPECT_TRUE(recorder.saw(460));
    EXPECT_EQ(shape_cache_count, 200);
    EXPECT_EQ(get_shape("shapes\\s17.shp"), files[17]) << "the table is unchanged";
}

TEST_F(ShapeFiles, TheSavedTableBindsOldKeysToTheFilesOfTheirPaths) {
    const char* paths[] = {"shapes\\a.shp", "shapes\\b.shp", "shapes\\c.shp"};
    write_shape("shapes/a.shp", 1);
    write_shape("shapes/b.shp", 2, 2);
    write_shape("shapes/c.shp", 3, 3);
    std::vector<int32_t> keys;
    for (const char* p : paths)
        keys.push_back(shape_key(get_shape(p)));
    get_shape("shapes\\missing.shp"); // leaves a free entry in the table
    EXPECT_TRUE(recorder.were({3449, 461}));
    EXPECT_EQ(keys, (std::vector<int32_t>{1, 2, 3}));

    FileStream* out = stream_open("table.dat", "wb");
    ASSERT_TRUE(out);
    EXPECT_TRUE(write_shape_table(out));
    out->close();

    // A later run: the cache starts empty and fills in another order.
    shape_cache_clear();
    ASSERT_TRUE(get_shape("shapes\\c.shp"));
    FileStream* in = stream_open("table.dat", "rb");
    ASSERT_TRUE(in);
    EXPECT_TRUE(read_shape_table(in));
    in->close();
    EXPECT_EQ(saved_shape_count, 4);
    for (int i = 0; i < 3; ++i) {
        ShapeFile* s = lookup_saved_shape(keys[static_cast<size_t>(i)]);
        ASSERT_TRUE(s);
        EXPECT_EQ(s, get_shape(paths[i]));
        EXPECT_EQ(shape_frame_count(s), i + 1);
    }
    EXPECT_EQ(lookup_saved_shape(0), nullptr);
    EXPECT_EQ(lookup_saved_shape(4), nullptr) << "the free entry holds no key";
    EXPECT_EQ(lookup_saved_shape(77), nullptr);
}

// A loading game's table is read into a stage: the files the cache lacks are read there, bound by
// their keys, and join the cache (at the same addresses, in the table's order) only when the stage
// is kept; a stage dropped, or refused at a later entry, leaves the cache and the saved table as
// they were.
TEST_F(ShapeFiles, AStagedTableJoinsTheCacheOnlyWhenKept) {
    write_shape("shapes/a.shp", 1);
    write_shape("shapes/b.shp", 2, 2);
    write_shape("shapes/c.shp", 3, 3);
    ShapeFile* a = get_shape("shapes\\a.shp");
    ASSERT_TRUE(a);
    const int count = shape_cache_count;
    auto stage_of = [](std::vector<SavedShape> table) {
        ShapeStage stage;
        stage.table = std::move(table);
        return stage;
    };
    {
        ShapeStage refused = stage_of({{"shapes\\c.shp", 1}, {"shapes\\b.shp", 2}, {"shapes\\gone.shp", 3}});
        std::string why;
        EXPECT_FALSE(open_staged_shapes(refused, why));
        EXPECT_EQ(why, "its picture file shapes\\gone.shp does not load (no such file)");
        // A key without a path names no file: the views that use it would lose their pictures.
        ShapeStage pathless = stage_of({{"shapes\\c.shp", 1}, {"", 2}});
        why.clear();
        EXPECT_FALSE(open_staged_shapes(pathless, why));
        EXPECT_EQ(why, "its picture table has the key 2 and no path");
    }
    // A key the table holds twice names its first entry's file.
    ShapeStage stage =
        stage_of({{"shapes\\c.shp", 5}, {"shapes\\a.shp", 6}, {"shapes\\b.shp", 7}, {"", 0}, {"shapes\\c.shp", 6}});
    std::string why;
    ASSERT_TRUE(open_staged_shapes(stage, why)) << why;
    EXPECT_EQ(shape_cache_count, count);
    EXPECT_EQ(cached_shape("shapes\\c.shp"), nullptr);
    EXPECT_EQ(saved_shape_count, 0);
    EXPECT_EQ(staged_shape(stage, 6), a);
    ShapeFile* c = staged_shape(stage, 5);
    ShapeFile* b = staged_shape(stage, 7);
    ASSERT_TRUE(c && b);
    EXPECT_EQ(shape_frame_count(c), 3);
    bool held = true;
    EXPECT_EQ(staged_shape(stage, 9, &held), nullptr);
    EXPECT_FALSE(held);
    EXPECT_TRUE(recorder.codes().empty());

    ASSERT_TRUE(keep_staged_shapes(stage));
    EXPECT_EQ(cached_shape("shapes\\c.shp"), c);
    EXPECT_EQ(cached_shape("shapes\\b.shp"), b);
    EXPECT_EQ(shape_key(c), count + 1) << "the table's order";
    EXPECT_EQ(shape_key(b), count + 2);
    EXPECT_EQ(saved_shape_count, 5);
    EXPECT_EQ(lookup_saved_shape(7), b);
    EXPECT_TRUE(stage.files.empty());
}

TEST_F(ShapeFiles, ADamagedSavedTableIsRefusedWhole) {
    auto table = [](int32_t count, std::vector<std::pair<int32_t, std::string>> entries) {
        std::vector<uint8_t> b;
        le_put32(b, count);
        for (auto& [len, name] : entries) {
            le_put32(b, len);
            b.insert(b.end(), name.begin(), name.end());
            le_put32(b, 1);
        }
        return std::string(b.begin(), b.end());
    };
    const std::string cases[] = {
        table(201, {}),                               // more entries than the cache holds
        table(-1, {}),                                // a negative count
        table(2, {{2, std::string("a\0", 2)}}),       // ends before the second entry
        table(1, {{0, ""}}),                          // a name without even its 0
        table(1, {{3, "abc"}}),                       // a name not ended by 0
        table(1, {{1 << 30, std::string("a\0", 2)}}), // an absurd length
    };
    for (const std::string& c : cases) {
        folder.write("save/t.dat", c);
        FileStream* in = stream_open("save\\t.dat", "rb");
        ASSERT_TRUE(in);
        EXPECT_FALSE(read_shape_table(in));
        in->close();
        EXPECT_EQ(saved_shape_count, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// The sample data kit's shapes, read back through the game's readers

TEST_F(ShapeFiles, KitShapesLoadWithTheFramesTheShellDraws) {
    ASSERT_TRUE(mkdata::write_shape_data());
    auto cursors = load_shape_file("shapes\\cursors.shp");
    ASSERT_TRUE(cursors);
    EXPECT_EQ(shape_frame_count(cursors.get()), mkdata::CURSOR_FRAME_COUNT);
    for (int f = 0; f < mkdata::CURSOR_FRAME_COUNT; ++f) {
        // The box lies inside the cell placed at the hot spot, so the save-under covers it.
        const int32_t dims = shape_frame_dims(cursors.get(), f), hot = shape_frame_hotspot(cursors.get(), f);
        const FrameHeader h = read_frame_header(cursors->image(f));
        EXPECT_GE(h.x0, -shape_high(hot)) << f;
        EXPECT_GE(h.y0, -shape_low(hot)) << f;
        EXPECT_LE(h.x1, -shape_high(hot) + shape_high_u(dims) - 1) << f;
        EXPECT_LE(h.y1, -shape_low(hot) + shape_low_u(dims) - 1) << f;
    }

    auto stars = load_shape_file("shapes\\expstar.shp");
    ASSERT_TRUE(stars);
    EXPECT_EQ(shape_frame_count(stars.get()), mkdata::EXPERIENCE_STAR_FRAMES);

    auto emblems = load_shape_file("shapes\\halcylogo.shp");
    ASSERT_TRUE(emblems);
    ASSERT_EQ(shape_frame_count(emblems.get()), mkdata::EMBLEM_FRAME_COUNT);
    for (int f = 0; f < 7; ++f) {
        // The small emblems fit the message box's emblem well, the large ones a 60-pixel slot.
        EXPECT_LE(shape_high(shape_frame_size(emblems.get(), f)), 50);
        EXPECT_LE(shape_low(shape_frame_size(emblems.get(), f)), 43);
        EXPECT_LE(shape_high(shape_frame_size(emblems.get(), f + 7)), 60);
    }

    ShapeFile* popup = get_shape("shapes\\popup.shp");
    ASSERT_TRUE(popup);
    EXPECT_EQ(shape_frame_dims(popup, 0), (640 << 16) | 480);
    EXPECT_EQ(shape_frame_origin(popup, 0), (112 << 16) | 190);

    ShapeFile* screens = get_shape("shapes\\screens.shp");
    ASSERT_TRUE(screens);
    EXPECT_EQ(shape_frame_count(screens), mkdata::SCREENS_FRAME_COUNT);
    const int32_t button = shape_frame_size(screens, mkdata::SCREENS_OK_BUTTON);
    EXPECT_EQ(shape_frame_size(screens, mkdata::SCREENS_SECOND_BUTTON), button);
    EXPECT_EQ(shape_frame_size(screens, mkdata::SCREENS_PRESSED_BUTTON), button);
    // The message box holds both buttons: the first at (292, 270), the second 10 pixels right of it.
    EXPECT_LE(292 + 10 + 2 * shape_high(button), 530);
    EXPECT_LE(270 + shape_low(button), 310);
}

// Images are turned into spans when first drawn, in whatever order a game draws them, which changes
// what a file's later images keep as fills; whatever the order, every frame of every kit shape file
// draws the pixels of the file prepared whole at load, and those are the reference decoder's.
TEST_F(ShapeFiles, FramesPreparedWhenFirstDrawnDrawAsTheFilePreparedWhole) {
    ASSERT_TRUE(test::write_game_kit());
    // Every shape file of the kit: the pictures (planets' in their own folder) and the units'.
    std::vector<std::string> names;
    const std::filesystem::path root = folder.path() + "/shapes";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file() && (entry.path().extension() == ".shp" || entry.path().extension() == ".dat"))
            names.push_back(std::filesystem::relative(entry.path(), root).generic_string());
    std::sort(names.begin(), names.end());
    ASSERT_GT(names.size(), 70u);
    static constexpr uint8_t BACKGROUND = 0xEE;
    // The frame drawn with its box's corner at (1, 1) of a bitmap one pixel larger on every side.
    auto drawn = [](const ShapeFile& s, int frame, bool remapped) {
        const FrameHeader h = read_frame_header(s.image(frame));
        const int w = std::max(h.x1 - h.x0 + 3, 1), ht = std::max(h.y1 - h.y0 + 3, 1);
        std::vector<uint8_t> px(static_cast<size_t>(w) * static_cast<size_t>(ht), BACKGROUND);
        Bitmap b{px.data(), w - 1, ht - 1};
        Viewport v{&b, 0, 0, w - 1, ht - 1};
        if (remapped)
            draw_shape_remapped(&v, &s, frame, 1 - h.x0, 1 - h.y0);
        else
            draw_shape(&v, &s, frame, 1 - h.x0, 1 - h.y0);
        return px;
    };
    uint8_t kept_remap[256], remap[256];
    std::memcpy(kept_remap, shape_remap_table, sizeof kept_remap);
    for (int i = 0; i < 256; ++i)
        remap[i] = static_cast<uint8_t>(255 - i);
    set_remap_table(remap);
    int frames = 0;
    std::mt19937 rng(7);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string path = "shapes\\" + name;
        std::replace(path.begin(), path.end(), '/', '\\');
        auto whole = load_shape_file(path.c_str());
        auto lazy = load_shape_file(path.c_str());
        ASSERT_TRUE(whole && lazy);
        EXPECT_TRUE(lazy->row_spans.empty()) << "nothing is prepared at load";
        prepare_all_shape_images(*whole);
        // The lazy file's frames in a shuffled order, every one drawn twice (the second time from
        // the spans the first made).
        std::vector<int> order(static_cast<size_t>(lazy->frame_count));
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), rng);
        for (int f : order) {
            const std::vector<uint8_t> want = drawn(*whole, f, false);
            ASSERT_EQ(drawn(*lazy, f, false), want) << "frame " << f;
            ASSERT_EQ(drawn(*lazy, f, false), want) << "frame " << f << " again";
            ASSERT_EQ(drawn(*lazy, f, true), drawn(*whole, f, true)) << "frame " << f << " remapped";
            const FrameHeader hd = read_frame_header(lazy->image(f));
            if (hd.x1 < hd.x0 || hd.y1 < hd.y0) continue;
            int w = 0, h = 0;
            const std::vector<int> ref = reference_decode(*lazy, f, w, h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int r = ref[static_cast<size_t>(y * w + x)];
                    ASSERT_EQ(want[static_cast<size_t>((y + 1) * (w + 2) + x + 1)], r < 0 ? BACKGROUND : r)
                        << "frame " << f << " at " << x << ", " << y;
                }
            ++frames;
        }
    }
    set_remap_table(kept_remap);
    EXPECT_GT(frames, 1000);
}

TEST_F(ShapeFiles, KitWritesTheSameBytesEveryTime) {
    ASSERT_TRUE(mkdata::write_all_data());
    const std::string first =
        folder.read("shapes/screens.shp") + folder.read("shapes/hyfnt3.fnt") + folder.read("palette.bmp");
    ASSERT_TRUE(mkdata::write_all_data());
    EXPECT_EQ(folder.read("shapes/screens.shp") + folder.read("shapes/hyfnt3.fnt") + folder.read("palette.bmp"), first);
}
