// The Smacker decoder against our encoder (round trips of seeded films, the kit's films), against
// hand-made streams for what the encoder never writes (markers, absent trees, SMK4 blocks,
// doubled films), and against damaged files.
#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "shell/file_bytes.h"
#include "shell/smacker.h"
#include "tests/support/test_support.h"
#include "tools/mkdata/kit.h"
#include "tools/mkdata/smacker_encoder.h"

using mkdata::FilmPalette;
using mkdata::FilmSpec;
using mkdata::SmkBitWriter;
using mkdata::SmkCodeTree;

namespace {

struct FilmCloser {
    void operator()(SmackFilm* f) const { smk_close(f); }
};
using FilmPtr = std::unique_ptr<SmackFilm, FilmCloser>;

FilmPtr open_bytes(std::vector<uint8_t> bytes, std::string* error = nullptr) {
    return FilmPtr(smk_open_bytes(std::move(bytes), error));
}

FilmPalette random_palette(std::mt19937& rng) {
    FilmPalette p{};
    for (auto& e : p)
        for (auto& c : e)
            c = static_cast<uint8_t>(rng());
    return p;
}

// A film whose frames change by rectangles of one colour, two colours, noise, squares of 2 x 2
// pixels and rows in pairs over the frame before (so that every block type and, in "SMK4" films,
// every form of full block occurs), whose palette turns and changes between frames, and which may
// carry sound on two tracks.
FilmSpec random_film(uint32_t seed, int width, int height, int frames, bool audio) {
    std::mt19937 rng(seed);
    FilmSpec f;
    f.width = width;
    f.height = height;
    std::vector<uint8_t> picture(static_cast<size_t>(width) * height, 0);
    FilmPalette palette = random_palette(rng);
    for (int i = 0; i < frames; ++i) {
        for (int r = 0; r < 10; ++r) {
            const int x0 = static_cast<int>(rng() % width), y0 = static_cast<int>(rng() % height);
            const int x1 = std::min(width, x0 + 1 + static_cast<int>(rng() % 24));
            const int y1 = std::min(height, y0 + 1 + static_cast<int>(rng() % 24));
            const auto a = static_cast<uint8_t>(rng()), b = static_cast<uint8_t>(rng());
            const int kind = r % 5;
            // A colour for each cell of the pattern.
            const auto cell = [a, b](int cx, int cy) {
                return static_cast<uint8_t>(a ^ ((cx * 31 + cy * 17) * (b | 1)));
            };
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    picture[static_cast<size_t>(y) * width + x] = kind == 0   ? a
                                                                  : kind == 1 ? ((x + y) % 3 ? a : b)
                                                                  : kind == 2 ? static_cast<uint8_t>(rng())
                                                                  : kind == 3 ? cell(x / 2, y / 2)
                                                                              : cell(x, y / 2);
        }
        f.frames.push_back(picture);
        if (i == 2) std::rotate(palette.begin(), palette.begin() + 5, palette.end()); // copies
        if (i == 3) palette[17] = {1, 2, 3};                                          // keeps
        f.palettes.push_back(palette);
    }
    if (audio) {
        f.audio.resize(3);
        for (int i = 0; i < frames; ++i) {
            f.audio[0].push_back(std::vector<uint8_t>(static_cast<size_t>(rng() % 300), static_cast<uint8_t>(i)));
            f.audio[2].push_back(std::vector<uint8_t>(i % 2 ? 0 : 40, 7));
        }
    }
    return f;
}

// Decodes every frame and checks it against what the encoder was given.
void expect_round_trip(const FilmSpec& spec) {
    const std::vector<uint8_t> bytes = mkdata::encode_smacker(spec);
    ASSERT_FALSE(bytes.empty());
    std::string error;
    FilmPtr film = open_bytes(bytes, &error);
    ASSERT_TRUE(film) << error;
    EXPECT_EQ(film->width, static_cast<uint32_t>(spec.width));
    EXPECT_EQ(film->height, static_cast<uint32_t>(spec.height));
    ASSERT_EQ(film->frames, spec.frames.size());
    // Other players build a table per tree of the size the header gives, a slot per node and three
    // for the memory, and refuse a tree that does not fit it.
    const SmkHeader& h = film->header;
    const std::pair<uint32_t, const SmkValueTree*> trees[] = {
        {h.mmap_size, &film->mmap_tree},
        {h.mclr_size, &film->mclr_tree},
        {h.full_size, &film->full_tree},
        {h.type_size, &film->type_tree},
    };
    for (const auto& [size, tree] : trees)
        EXPECT_EQ(size, 4 * (tree->nodes.size() + 3)) << "tree size field";
    for (size_t i = 0; i < spec.frames.size(); ++i) {
        ASSERT_EQ(smk_frame_pixels(film.get()), spec.frames[i]) << "frame " << i << " " << film->error;
        const FilmPalette shown = mkdata::film_palette_as_shown(spec.palettes[std::min(i, spec.palettes.size() - 1)]);
        ASSERT_EQ(std::memcmp(film->palette, shown.data(), sizeof film->palette), 0) << "palette of frame " << i;
        smk_next_frame(film.get());
    }
    // Past the last frame the film starts again.
    EXPECT_EQ(film->current_frame, 0u);
    EXPECT_EQ(smk_frame_pixels(film.get()), spec.frames[0]);
}

// ---------------------------------------------------------------------------------------------
// Hand-made films

// A value tree over `values` with these markers, and the film's tree block for up to four trees
// (mono maps, mono colours, full, types); a null tree is written as not present.
struct HandTrees {
    SmkBitWriter bits;
    void add(const SmkCodeTree* tree, const uint16_t markers[3]) {
        if (!tree)
            bits.put(0, 1);
        else
            mkdata::smk_write_value_tree(bits, *tree, markers);
    }
};

SmkCodeTree tree_of(std::initializer_list<uint32_t> values) {
    std::map<uint32_t, uint64_t> counts;
    for (uint32_t v : values)
        counts[v] = 1;
    return mkdata::smk_build_code_tree(counts, 0xFFFF);
}

std::vector<uint8_t> assemble(SmkHeader h, const std::vector<uint8_t>& trees,
                              const std::vector<std::vector<uint8_t>>& frames, const std::vector<uint8_t>& types) {
    h.frames = static_cast<uint32_t>(frames.size());
    h.trees_size = static_cast<uint32_t>(trees.size());
    std::vector<uint8_t> out;
    smk_write_header(out, h);
    for (auto f : frames)
        le_put32(out, static_cast<int32_t>((f.size() + 3) & ~size_t{3}));
    out.insert(out.end(), types.begin(), types.end());
    out.insert(out.end(), trees.begin(), trees.end());
    for (auto f : frames) {
        f.resize((f.size() + 3) & ~size_t{3}, 0);
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

constexpr uint16_t NO_MARKERS[3] = {0xFFF0, 0xFFF1, 0xFFF2};

uint16_t type_value(int kind, int run_index, int colour = 0) {
    return static_cast<uint16_t>(kind | (run_index << 2) | (colour << 8));
}

} // namespace

// ---------------------------------------------------------------------------------------------

TEST(Smacker, HeaderFieldsRoundTripInFileOrder) {
    SmkHeader h;
    std::memcpy(h.signature, "SMK4", 4);
    uint32_t v = 1;
    h.width = v++;
    h.height = v++;
    h.frames = v++;
    h.frame_rate = -static_cast<int32_t>(v++);
    h.flags = v++;
    for (auto& a : h.audio_size)
        a = v++;
    h.trees_size = v++;
    h.mmap_size = v++;
    h.mclr_size = v++;
    h.full_size = v++;
    h.type_size = v++;
    for (auto& a : h.audio_rate)
        a = v++;
    h.reserved = v++;
    std::vector<uint8_t> bytes;
    smk_write_header(bytes, h);
    ASSERT_EQ(bytes.size(), SMK_HEADER_SIZE);
    EXPECT_EQ(le_read32(bytes.data() + 20), 5) << "flags at 20";
    EXPECT_EQ(le_read32(bytes.data() + 52), 13) << "trees size at 52";
    EXPECT_EQ(le_read32(bytes.data() + 100), 25) << "the last field at 100";
    SmkHeader back;
    ASSERT_TRUE(smk_read_header(bytes.data(), bytes.size(), back));
    std::vector<uint8_t> again;
    smk_write_header(again, back);
    EXPECT_EQ(again, bytes);
    EXPECT_FALSE(smk_read_header(bytes.data(), SMK_HEADER_SIZE - 1, back));
}

TEST(Smacker, FrameIntervalFollowsTheRateField) {
    EXPECT_EQ(smk_frame_interval_us(100), 100000);
    EXPECT_EQ(smk_frame_interval_us(-6667), 66670);
    EXPECT_EQ(smk_frame_interval_us(0), 100000);
}

TEST(Smacker, SeededFilmsRoundTrip) {
    struct Case {
        int width, height, frames;
        bool audio;
    };
    const Case cases[] = {
        {1, 1, 3, false}, {4, 4, 5, true}, {37, 22, 6, false}, {64, 48, 6, true}, {130, 9, 4, true}, {3, 61, 5, false},
    };
    uint32_t seed = 1;
    for (const bool version4 : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (version4 ? " SMK4" : " SMK2"));
            FilmSpec spec = random_film(seed++, c.width, c.height, c.frames, c.audio);
            spec.version4 = version4;
            expect_round_trip(spec);
        }
}

TEST(Smacker, LongRunsOfBlocksSplitOverTheRunTable) {
    // 160 x 160 blocks of one colour, then one changed pixel: runs of 2048 and their remainders.
    FilmSpec f;
    f.width = 640;
    f.height = 640;
    f.palettes.push_back(FilmPalette{});
    f.frames.emplace_back(static_cast<size_t>(640) * 640, 9);
    f.frames.push_back(f.frames[0]);
    f.frames[1][640 * 300 + 301] = 4;
    expect_round_trip(f);
}

TEST(Smacker, KitFilmsDecodeToTheirPictures) {
    for (mkdata::KitFilm which :
         {mkdata::FILM_PALETTE_REFERENCE, mkdata::FILM_INTRO, mkdata::FILM_CREDITS, mkdata::FILM_ENDING}) {
        SCOPED_TRACE(mkdata::kit_film_path(which));
        expect_round_trip(mkdata::kit_film(which));
    }
    for (int clip : {0, 37, 28 * 7}) {
        SCOPED_TRACE(clip);
        expect_round_trip(mkdata::kit_film(mkdata::FILM_SHIP_INFO, clip));
    }
}

TEST(Smacker, AbsentTreeGivesZeroAndReadsNoBits) {
    const uint8_t zero = 0;
    SmkBitReader in(&zero, 1);
    SmkValueTree t;
    ASSERT_TRUE(smk_read_value_tree(in, t));
    EXPECT_FALSE(t.present);
    const size_t at = in.bit_pos;
    EXPECT_EQ(t.decode(in), 0);
    EXPECT_EQ(in.bit_pos, at);
}

TEST(Smacker, MarkerLeavesGiveRecentValuesEmptiedEachFrame) {
    // One 4 x 4 full block per frame: eight values of the full tree, read through its markers.
    const uint16_t markers[3] = {0xA0A0, 0xB0B0, 0xC0C0};
    const SmkCodeTree full = tree_of({0x0102, 0x0304, 0x0506, markers[0], markers[1], markers[2]});
    const SmkCodeTree types = tree_of({type_value(SMK_BLOCK_FULL, 0)});
    HandTrees trees;
    trees.add(nullptr, NO_MARKERS);
    trees.add(nullptr, NO_MARKERS);
    trees.add(&full, markers);
    trees.add(&types, NO_MARKERS);

    const uint32_t leaves[8] = {markers[0], 0x0102, 0x0304, markers[1], markers[0], 0x0506, markers[2], markers[1]};
    SmkBitWriter video;
    mkdata::smk_put_code(video, types, type_value(SMK_BLOCK_FULL, 0));
    for (uint32_t leaf : leaves)
        mkdata::smk_put_code(video, full, leaf);

    // The reference: marker k gives the value k places back among the last different values.
    uint16_t memory[3] = {0, 0, 0};
    std::vector<uint8_t> expected(16);
    for (int i = 0; i < 8; ++i) {
        uint16_t v = static_cast<uint16_t>(leaves[i]);
        for (int k = 0; k < 3; ++k)
            if (leaves[i] == markers[k]) v = memory[k];
        if (v != memory[0]) {
            memory[2] = memory[1];
            memory[1] = memory[0];
            memory[0] = v;
        }
        const int row = i / 2, x = i % 2 ? 0 : 2; // first value of a row: pixels 2 and 3
        expected[row * 4 + x] = static_cast<uint8_t>(v);
        expected[row * 4 + x + 1] = static_cast<uint8_t>(v >> 8);
    }
    ASSERT_NE(expected, std::vector<uint8_t>(16, 0));

    SmkHeader h;
    h.width = 4;
    h.height = 4;
    FilmPtr film = open_bytes(assemble(h, trees.bits.bytes, {video.bytes, video.bytes}, {0, 0}));
    ASSERT_TRUE(film);
    EXPECT_EQ(smk_frame_pixels(film.get()), expected);
    smk_next_frame(film.get());
    EXPECT_EQ(smk_frame_pixels(film.get()), expected) << "the memory starts empty in every frame";
}

TEST(Smacker, Version4FullBlockFormIsReadOnceBeforeTheRun) {
    // Six blocks side by side in three runs of two: double blocks, half blocks and plain full
    // blocks. Each run gives its form once, after its type value; its blocks carry only pixels.
    const uint32_t v[8] = {0x2211, 0x4433, 0x6655, 0x8877, 0x0A09, 0x0C0B, 0x0E0D, 0x100F};
    const SmkCodeTree full = tree_of({v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]});
    const SmkCodeTree types = tree_of({type_value(SMK_BLOCK_FULL, 1)});
    HandTrees trees;
    trees.add(nullptr, NO_MARKERS);
    trees.add(nullptr, NO_MARKERS);
    trees.add(&full, NO_MARKERS);
    trees.add(&types, NO_MARKERS);
    SmkBitWriter video;
    const auto run = [&](uint32_t form_bits, int form_length, std::initializer_list<uint32_t> values) {
        mkdata::smk_put_code(video, types, type_value(SMK_BLOCK_FULL, 1)); // two blocks
        video.put(form_bits, form_length);
        for (uint32_t value : values)
            mkdata::smk_put_code(video, full, value);
    };
    run(1, 1, {v[0], v[1], v[2], v[3]});                         // double: 2 values a block
    run(2, 2, {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]}); // half (0, then 1): 4 a block
    run(0, 2, {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[7], v[6], v[5], v[4], v[3], v[2], v[1], v[0]});

    SmkHeader h;
    std::memcpy(h.signature, "SMK4", 4);
    h.width = 24;
    h.height = 4;
    std::string error;
    FilmPtr film = open_bytes(assemble(h, trees.bits.bytes, {video.bytes}, {0}), &error);
    ASSERT_TRUE(film) << error;
    // Each block's pixels, rows top down.
    const uint8_t blocks[6][16] = {
        {0x11, 0x11, 0x22, 0x22, 0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x44, 0x44, 0x33, 0x33, 0x44, 0x44}, // double
        {0x55, 0x55, 0x66, 0x66, 0x55, 0x55, 0x66, 0x66, 0x77, 0x77, 0x88, 0x88, 0x77, 0x77, 0x88, 0x88}, // double
        {0x33, 0x44, 0x11, 0x22, 0x33, 0x44, 0x11, 0x22, 0x77, 0x88, 0x55, 0x66, 0x77, 0x88, 0x55, 0x66}, // half
        {0x0B, 0x0C, 0x09, 0x0A, 0x0B, 0x0C, 0x09, 0x0A, 0x0F, 0x10, 0x0D, 0x0E, 0x0F, 0x10, 0x0D, 0x0E}, // half
        {0x33, 0x44, 0x11, 0x22, 0x77, 0x88, 0x55, 0x66, 0x0B, 0x0C, 0x09, 0x0A, 0x0F, 0x10, 0x0D, 0x0E}, // full
        {0x0D, 0x0E, 0x0F, 0x10, 0x09, 0x0A, 0x0B, 0x0C, 0x55, 0x66, 0x77, 0x88, 0x11, 0x22, 0x33, 0x44}, // full
    };
    std::vector<uint8_t> expected(24 * 4);
    for (int b = 0; b < 6; ++b)
        for (int p = 0; p < 16; ++p)
            expected[(p / 4) * 24 + b * 4 + p % 4] = blocks[b][p];
    EXPECT_EQ(smk_frame_pixels(film.get()), expected);
    EXPECT_EQ(film->error, "");
}

TEST(Smacker, DoubledFilmsShowEveryRowTwice) {
    FilmSpec spec = random_film(7, 8, 6, 1, false);
    std::vector<uint8_t> bytes = mkdata::encode_smacker(spec);
    le_write32(bytes.data() + 20, SMK_FLAG_Y_DOUBLED);
    FilmPtr film = open_bytes(bytes);
    ASSERT_TRUE(film);
    ASSERT_EQ(film->height, 12u);
    std::vector<uint8_t> buffer(8 * 12, 0xEE);
    smk_to_buffer(film.get(), 0, 0, 8, 12, buffer.data(), 0);
    ASSERT_EQ(smk_do_frame(film.get()), 0);
    for (int y = 0; y < 12; ++y)
        EXPECT_TRUE(
            std::equal(buffer.begin() + y * 8, buffer.begin() + y * 8 + 8, spec.frames[0].begin() + (y / 2) * 8))
            << "row " << y;
}

TEST(Smacker, FramesAreClippedToTheBuffer) {
    const FilmSpec spec = random_film(3, 20, 10, 1, false);
    FilmPtr film = open_bytes(mkdata::encode_smacker(spec));
    ASSERT_TRUE(film);
    // A 30 x 16 buffer inside guard bytes; the film placed over each edge in turn.
    struct Place {
        int left, top;
    };
    for (const Place p : {Place{-7, -3}, Place{15, 12}, Place{-25, 0}, Place{2, 16}, Place{5, 3}}) {
        SCOPED_TRACE(testing::Message() << p.left << "," << p.top);
        std::vector<uint8_t> memory(64 + 30 * 16 + 64, 0xEE);
        uint8_t* buffer = memory.data() + 64;
        smk_to_buffer(film.get(), p.left, p.top, 30, 16, buffer, 0);
        ASSERT_EQ(smk_do_frame(film.get()), 0);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(memory[i], 0xEE);
        for (size_t i = 64 + 30 * 16; i < memory.size(); ++i)
            ASSERT_EQ(memory[i], 0xEE);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 30; ++x) {
                const int fx = x - p.left, fy = y - p.top;
                const bool inside = fx >= 0 && fy >= 0 && fx < 20 && fy < 10;
                ASSERT_EQ(buffer[y * 30 + x], inside ? spec.frames[0][fy * 20 + fx] : 0xEE) << x << "," << y;
            }
    }
}

TEST(Smacker, RemapPicksTheNearestTargetColour) {
    FilmSpec spec;
    spec.width = 4;
    spec.height = 4;
    FilmPalette film_colours{};
    film_colours[1] = {200, 10, 10};
    film_colours[2] = {10, 10, 200};
    spec.palettes.push_back(film_colours);
    std::vector<uint8_t> px(16, 1);
    px[5] = 2;
    spec.frames.push_back(px);
    FilmPtr film = open_bytes(mkdata::encode_smacker(spec));
    ASSERT_TRUE(film);
    uint8_t target[256][3] = {};
    for (auto& t : target)
        t[0] = t[1] = t[2] = 128;
    std::memcpy(target[40], "\xF0\x00\x00", 3); // red
    std::memcpy(target[41], "\x00\x00\xF0", 3); // blue
    smk_color_remap(film.get(), target);
    std::vector<uint8_t> buffer(16);
    smk_to_buffer(film.get(), 0, 0, 4, 4, buffer.data(), 0);
    ASSERT_EQ(smk_do_frame(film.get()), 0);
    EXPECT_EQ(buffer[0], 40);
    EXPECT_EQ(buffer[5], 41);
    EXPECT_EQ(smk_frame_pixels(film.get())[5], 2) << "the picture keeps the film's own indexes";
}

// ---------------------------------------------------------------------------------------------
// Damaged films

namespace {

// A sound two-frame film with sound, and where its parts start.
struct Sample {
    std::vector<uint8_t> bytes;
    size_t frames_at = 0; // first byte of frame 0's data
    size_t frame1_at = 0;
};

Sample sample_film() {
    FilmSpec spec = random_film(11, 24, 16, 2, true);
    Sample s;
    s.bytes = mkdata::encode_smacker(spec);
    SmkHeader h;
    smk_read_header(s.bytes.data(), s.bytes.size(), h);
    s.frames_at = SMK_HEADER_SIZE + 5 * h.frames + h.trees_size;
    s.frame1_at = s.frames_at + (static_cast<uint32_t>(le_read32(s.bytes.data() + SMK_HEADER_SIZE)) & ~3u);
    return s;
}

} // namespace

TEST(Smacker, DamagedFilmsAreRefusedAtOpen) {
    const Sample s = sample_film();
    ASSERT_TRUE(open_bytes(s.bytes));
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const Case cases[] = {
        {"header cut", [](auto& b) { b.resize(60); }},
        {"signature", [](auto& b) { b[3] = '3'; }},
        {"no width", [](auto& b) { le_write32(b.data() + 4, 0); }},
        {"too wide", [](auto& b) { le_write32(b.data() + 4, 4096); }},
        {"no frames", [](auto& b) { le_write32(b.data() + 12, 0); }},
        {"frame tables past the end", [](auto& b) { le_write32(b.data() + 12, 0x7FFFFFFF); }},
        {"trees past the end", [](auto& b) { le_write32(b.data() + 52, -256); }},
        {"trees cut short", [](auto& b) { le_write32(b.data() + 52, 3); }},
        {"frame past the end", [](auto& b) { le_write32(b.data() + SMK_HEADER_SIZE, 0x7FFFFFF0); }},
        {"palette chunk of length 0", [&](auto& b) { b[s.frames_at] = 0; }},
        {"palette chunk past the frame", [&](auto& b) { b[s.frames_at] = 255; }},
        {"palette keeps past entry 255",
         [&](auto& b) {
             b[s.frames_at + 1] = 0xFF; // keep 128
             b[s.frames_at + 2] = 0xFE; // keep 127
             b[s.frames_at + 3] = 0x81; // keep 2
         }},
        {"audio chunk shorter than its length",
         [&](auto& b) { le_write32(b.data() + s.frames_at + b[s.frames_at] * 4, 2); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = s.bytes;
        c.damage(bytes);
        std::string error;
        EXPECT_FALSE(open_bytes(bytes, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST(Smacker, EveryTruncationIsRefused) {
    const Sample s = sample_film();
    for (size_t n = 0; n < s.bytes.size(); ++n)
        ASSERT_FALSE(open_bytes(std::vector<uint8_t>(s.bytes.begin(), s.bytes.begin() + static_cast<long>(n))))
            << "cut at " << n;
}

TEST(Smacker, DamageInALaterFrameStopsThatFrame) {
    Sample s = sample_film();
    // Frame 1 keeps its size in the table but holds no video: the first block type is missing.
    le_write32(s.bytes.data() + SMK_HEADER_SIZE + 4, 0);
    s.bytes[SMK_HEADER_SIZE + 8 + 1] = 0; // frame 1: no palette, no sound
    FilmPtr film = open_bytes(s.bytes);
    ASSERT_TRUE(film) << "frame 0 is sound";
    std::vector<uint8_t> buffer(24 * 16);
    smk_to_buffer(film.get(), 0, 0, 24, 16, buffer.data(), 0);
    ASSERT_EQ(smk_do_frame(film.get()), 0);
    smk_next_frame(film.get());
    EXPECT_NE(smk_do_frame(film.get()), 0);
    EXPECT_FALSE(film->error.empty());
    EXPECT_NE(smk_do_frame(film.get()), 0) << "a damaged film stays damaged";
}

// Random bit flips in a film with sound: each damaged copy is refused at its opening with a reason,
// or it opens and each frame is shown or stops the film with a reason, for good. A frame shown
// writes the buffer only where the film stands in it: nothing around the film's rectangle and
// nothing outside the buffer changes. The flips reach all three outcomes.
TEST(Smacker, SeededCorruptionsAreRefusedOrShownWithinTheirRectangle) {
    const Sample s = sample_film();
    std::mt19937 rng(2024);
    constexpr int SIDE = 64, GUARD = 512;
    constexpr uint8_t UNTOUCHED = 0xA5;
    int refused = 0, shown = 0, stopped = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> bytes = s.bytes;
        const int flips = 1 + static_cast<int>(rng() % 6);
        for (int i = 0; i < flips; ++i)
            bytes[rng() % bytes.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        std::string error;
        FilmPtr film = open_bytes(bytes, &error);
        if (!film) {
            ++refused;
            EXPECT_FALSE(error.empty()) << "round " << round;
            continue;
        }
        std::vector<uint8_t> memory(GUARD + SIDE * SIDE + GUARD, UNTOUCHED);
        const int left = static_cast<int>(rng() % 80) - 40, top = static_cast<int>(rng() % 80) - 40;
        smk_to_buffer(film.get(), left, top, SIDE, SIDE, memory.data() + GUARD, 0);
        for (uint32_t i = 0; i < film->frames + 1; ++i) {
            if (smk_do_frame(film.get()) != 0) {
                ++stopped;
                EXPECT_FALSE(film->error.empty()) << "round " << round;
                EXPECT_NE(smk_do_frame(film.get()), 0) << "round " << round << ": a damaged film stays damaged";
                break;
            }
            ++shown;
            smk_next_frame(film.get());
        }
        const int right = left + static_cast<int>(film->width), bottom = top + static_cast<int>(film->height);
        for (size_t at = 0; at < memory.size(); ++at) {
            const long p = static_cast<long>(at) - GUARD;
            const bool in_film = p >= 0 && p < SIDE * SIDE && p % SIDE >= left && p % SIDE < right &&
                                 p / SIDE >= top && p / SIDE < bottom;
            if (!in_film && memory[at] != UNTOUCHED) {
                ADD_FAILURE() << "round " << round << ": byte " << p << " of the buffer written outside the film";
                break;
            }
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(shown, 0);
    EXPECT_GT(stopped, 0);
}

// ---------------------------------------------------------------------------------------------
// Pacing on the virtual clock

class SmackerPacing : public test::HeadlessTest {};

TEST_F(SmackerPacing, AFrameIsDueOneIntervalAfterTheLast) {
    FilmSpec spec = random_film(5, 8, 8, 3, false);
    spec.frame_rate = -5000; // 50 ms
    FilmPtr film = open_bytes(mkdata::encode_smacker(spec));
    ASSERT_TRUE(film);
    EXPECT_EQ(smk_wait(film.get()), 0) << "the first frame is due at once";
    ASSERT_EQ(smk_do_frame(film.get()), 0);
    EXPECT_NE(smk_wait(film.get()), 0);
    platform::headless::advance_time(49);
    EXPECT_NE(smk_wait(film.get()), 0);
    platform::headless::advance_time(1);
    EXPECT_EQ(smk_wait(film.get()), 0);
    ASSERT_EQ(smk_do_frame(film.get()), 0);

    // Far behind: the next frame comes at once, then the pace is kept from there.
    platform::headless::advance_time(1000);
    EXPECT_EQ(smk_wait(film.get()), 0);
    ASSERT_EQ(smk_do_frame(film.get()), 0);
    EXPECT_EQ(smk_wait(film.get()), 0);
    ASSERT_EQ(smk_do_frame(film.get()), 0);
    EXPECT_NE(smk_wait(film.get()), 0);
    platform::headless::advance_time(50);
    EXPECT_EQ(smk_wait(film.get()), 0);
}
