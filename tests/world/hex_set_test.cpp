/*
 * Exercises the hex bit set, where members count from 1 and are packed 32 to a word. The tests
 * take their sets from SetOwner, change them with hexset_set and hexset_reset, and read them back
 * through hexset_test, hexset_count and listed(), so that the results of different functions must
 * agree. Bad arguments are judged by the codes a ReportRecorder collects, and the stored form by
 * writing one set to bytes and reading it into a second.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "tests/support/test_support.h"
#include "world/hex_set.h"

namespace {

// Frees the set when the test leaves its scope, also when a failed ASSERT returns early.
struct SetOwner {
    HexSet* set = hexset_alloc(HEXSET_MEMBERS);
    ~SetOwner() { hexset_free(set); }
};

// Turns the zero-terminated list into a vector; zero can end it because no member is 0. The buffer
// has n + 1 places, for n members and the terminator. It is filled with 0xFFFF first, so a
// terminator that was never written shows up as surplus 65535 entries.
std::vector<uint16_t> listed(const HexSet* set, int n) {
    std::vector<uint16_t> out(static_cast<size_t>(n) + 1, 0xFFFF);
    hexset_list(out.data(), set, n);
    std::vector<uint16_t> members;
    for (uint16_t m : out) {
        if (m == 0) break;
        members.push_back(m);
    }
    return members;
}

} // namespace

TEST(HexSet, WordsAndMemberPlaces) {
    EXPECT_EQ(hexset_words(15625), 489);
    EXPECT_EQ(HEXSET_WORDS, 489);
    const std::pair<int, int> words[] = {{0, 0}, {1, 1}, {32, 1}, {33, 2}, {64, 2}, {65, 3}};
    for (auto [n, w] : words)
        EXPECT_EQ(hexset_words(n), w) << n;

    SetOwner s;
    ASSERT_NE(s.set, nullptr);
    // Member m is bit (m - 1) mod 32 of word (m - 1) / 32; hex h is member h + 1.
    const struct { int member, word, bit; } places[] = {{1, 0, 0}, {32, 0, 31}, {33, 1, 0}, {15625, 488, 8}};
    for (auto p : places) {
        hexset_clear(s.set, HEXSET_MEMBERS);
        hexset_set(p.member, s.set);
        // Comparing the whole word also proves that no neighbouring bit was touched: member 33
        // gives word 1 the value 1.
        EXPECT_EQ(s.set->words[p.word], 1u << p.bit) << p.member;
        EXPECT_EQ(hexset_test(p.member, s.set), -1);
        EXPECT_EQ(hexset_count(s.set, HEXSET_MEMBERS), 1);
        EXPECT_EQ(listed(s.set, HEXSET_MEMBERS), std::vector<uint16_t>{static_cast<uint16_t>(p.member)});
        hexset_reset(p.member, s.set);
        EXPECT_EQ(hexset_test(p.member, s.set), 0);
        EXPECT_EQ(s.set->words[p.word], 0u);
    }
}

TEST(HexSet, NewSetIsEmptyAndAnEmptyListIsJustTheTerminator) {
    SetOwner s;
    EXPECT_EQ(hexset_count(s.set, HEXSET_MEMBERS), 0);
    // The sevens are markers: the second one must survive, since an empty list writes one element.
    uint16_t out[2] = {7, 7};
    hexset_list(out, s.set, HEXSET_MEMBERS);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 7);
    EXPECT_EQ(hexset_alloc(HEXSET_MEMBERS + 1), nullptr);
}

// Random operations against std::set as the reference.
TEST(HexSet, MatchesAReferenceSetUnderRandomOperations) {
    SetOwner s;
    std::set<int> ref;
    std::mt19937 rng(7);
    for (int step = 0; step < 40000; ++step) {
        const int m = 1 + static_cast<int>(rng() % HEXSET_MEMBERS);
        switch (rng() % 3) {
        case 0:
            hexset_set(m, s.set);
            ref.insert(m);
            break;
        case 1:
            hexset_reset(m, s.set);
            ref.erase(m);
            break;
        default:
            ASSERT_EQ(hexset_test(m, s.set), ref.count(m) ? -1 : 0);
        }
    }
    EXPECT_EQ(hexset_count(s.set, HEXSET_MEMBERS), static_cast<int>(ref.size()));
    EXPECT_EQ(listed(s.set, HEXSET_MEMBERS), std::vector<uint16_t>(ref.begin(), ref.end()));
    // Counting and listing only the first n members.
    const int n = 5000;
    // The reference range ends before the first member above 5000. That limit falls inside word
    // 156 (members 4993 to 5024), so just the first 8 bits of that word may count.
    std::vector<uint16_t> first(ref.begin(), ref.lower_bound(n + 1));
    EXPECT_EQ(listed(s.set, n), first);
    EXPECT_EQ(hexset_count(s.set, n), static_cast<int>(first.size()));
    // Clearing the first n members' words leaves the rest.
    hexset_clear(s.set, 64);
    for (int m = 1; m <= 64; ++m)
        ASSERT_EQ(hexset_test(m, s.set), 0);
    EXPECT_EQ(hexset_test(*ref.rbegin(), s.set), -1);
}

TEST(HexSet, BadMembersAndMissingSetsReportAndChangeNothing) {
    test::ReportRecorder rec;
    SetOwner s;
    const struct {
        int member;
        bool with_set;
        std::vector<int> codes; // set, reset, test
    } cases[] = {
        {0, true, {3185, 3184, 3183}},
        {-3, true, {3185, 3184, 3183}},
        {HEXSET_MEMBERS + 1, true, {3185, 3184, 3183}},
        {5, false, {3084, 3085, 3086}},
    };
    for (const auto& c : cases) {
        rec.clear();
        HexSet* set = c.with_set ? s.set : nullptr;
        hexset_set(c.member, set);
        hexset_reset(c.member, set);
        EXPECT_EQ(hexset_test(c.member, set), 0);
        EXPECT_TRUE(rec.were(c.codes)) << c.member;
    }
    // None of the rejected calls may have left a bit behind in the real set.
    EXPECT_EQ(hexset_count(s.set, HEXSET_MEMBERS), 0);
    rec.clear();
    uint16_t out[1] = {9};
    hexset_list(out, nullptr, 10);
    hexset_list(nullptr, s.set, 10);
    EXPECT_TRUE(rec.were({3089, 3090}));
    EXPECT_EQ(out[0], 9);
}

TEST(HexSet, StoredImageRoundTrips) {
    SetOwner s;
    for (int m : {1, 2, 33, 777, 15625})
        hexset_set(m, s.set);
    std::vector<uint8_t> img;
    ByteWriter w(img);
    write_hex_set(w, *s.set);
    ASSERT_EQ(img.size(), 489u * 4);
    // Members 1 and 2 are bits 0 and 1 of the first word, hence 0x03 in its lowest byte.
    EXPECT_EQ(img[0], 0x03);
    EXPECT_EQ(img[488 * 4 + 1], 0x01); // member 15,625: bit 8 of word 488
    SetOwner back;
    ByteReader r(img);
    ASSERT_TRUE(read_hex_set(r, *back.set));
    EXPECT_EQ(listed(back.set, HEXSET_MEMBERS), listed(s.set, HEXSET_MEMBERS));
}
