/*
 * Pins the start values of the global game state and of the war set-up, the bit positions of the
 * option flags, and the byte image of the war set-up. The default tests first put other values
 * into some fields, so that a reset that skipped them would show. The image test writes a filled
 * set-up, decodes the bytes by hand at fixed offsets, reads them back and finally tries an image
 * that is one byte short.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "world/game_state.h"

TEST(GameStateDefaults, NewGameOptions) {
    // These three fields are made dirty so that the zeros expected below must come from the call
    // and not from a fresh program.
    game_state.flags2 = 0xFFFFFFFFu;
    game_state.ai_rp_percent = 55;
    std::strcpy(game_state.session_name, "old");
    EXPECT_EQ(init_game_options(), 0);
    const GameState& g = game_state;
    // Bits 1, 4 and 21 to 24 are set: 0x12 gives the first two and 0x01E00000 the others.
    // Autosave, bit 22, is thus on, and music, bit 25, is off.
    EXPECT_EQ(g.flags, 0x01E00012u);
    EXPECT_EQ(g.flags & GF_MUSIC, 0u);
    EXPECT_EQ(g.flags2, 0u);
    EXPECT_EQ(g.reserved0, 1);
    EXPECT_EQ(g.random_war, 0);
    EXPECT_EQ(g.scenario_index, 0);
    EXPECT_EQ(g.ai_skill, 2);
    EXPECT_EQ(g.sound_volume, 100);
    EXPECT_EQ(g.music_volume, 100);
    // Needs an assignment of its own, as clearing the block would leave 0.
    EXPECT_EQ(g.support_fire_hex, -1);
    EXPECT_EQ(g.combat_log_on, 1);
    EXPECT_EQ(g.language, 0);
    EXPECT_EQ(g.ground_tech_base, 1);
    EXPECT_EQ(g.space_tech_base, 1);
    EXPECT_EQ(g.next_unit_id, 1);
    // Everything else is cleared.
    EXPECT_EQ(g.ai_rp_percent, 0);
    EXPECT_EQ(g.current_map_index, 0);
    EXPECT_EQ(g.session_name[0], 0);
    EXPECT_EQ(g.selected_unit, nullptr);
    EXPECT_EQ(g.war_setup.RP[3], 0);
}

TEST(GameStateDefaults, WarSetupStartUpValues) {
    WarSetup s;
    s.race_present[2] = 1;
    // init_game_options leaves RP in the game state at 0, as the test above checks, so the value 1
    // for each race has to come from this call.
    set_war_setup_defaults(s);
    for (int r = 0; r < 7; ++r) {
        EXPECT_EQ(s.race_present2[r], 0);
        EXPECT_EQ(s.race_present[r], 0);
        EXPECT_EQ(s.race_human[r], 0);
        EXPECT_EQ(s.RP[r], 1);
    }
    EXPECT_EQ(s.density, 1);
    EXPECT_EQ(s.mapsize, 1);
    EXPECT_EQ(s.starting_exp, 1);
    EXPECT_EQ(s.space_start_tech, 1);
    EXPECT_EQ(s.ground_start_tech, 1);
    EXPECT_EQ(s.random_ai_players, 0);
    EXPECT_EQ(s.diplomacy, 1);
    EXPECT_EQ(s.expansion, 0);
    EXPECT_EQ(s.genocide, 1);
    EXPECT_EQ(s.space_turns_per_tech, 10);
    EXPECT_EQ(s.ground_turns_per_tech, 10);
    EXPECT_EQ(s.ground_turns_per_space_turn, 10);
}

TEST(GameStateFlags, BitsAreWhereTheStoredWordsKeepThem) {
    const std::pair<uint32_t, int> bits[] = {
        {GF_HIDE_COMPUTER_MOVES, 1}, {GF_SUPPLY, 4},   {GF_FAST, 14},        {GF_NO_WORLD, 21},
        {GF_AUTOSAVE, 22},           {GF_MUSIC, 25},   {GF_NETWORK, 29},     {GF_AI_ONLY_GROUND_WAR, 31},
        {GF2_MAP_ANIMATION, 1},      {GF2_RP_ONLY, 4}, {GF2_RANDOM_SEED, 8}, {GF2_SUPERFAST, 12},
    };
    // The shift is unsigned because the table goes up to bit 31. Autosave, for example, must be 1
    // << 22, or 0x00400000.
    for (auto [mask, bit] : bits)
        EXPECT_EQ(mask, 1u << bit);
}

// The war set-up travels in the preferences, the saves and the network's set-up message as 104
// bytes, field by field, little-endian: seven 16-bit entries of each race table, then twelve 32-bit
// words, whatever the struct's layout in memory.
TEST(WarSetupImage, Is104BytesFieldByFieldAndReadsBack) {
    WarSetup s;
    // The values tell the tables apart and expose conversion errors: negative numbers test the
    // sign, and 0xA000 and up has the top bit set in an unsigned field.
    for (int r = 0; r < 7; ++r) {
        s.race_present2[r] = static_cast<int16_t>(r & 1);
        s.race_present[r] = static_cast<uint16_t>(0x0100 + r);
        s.race_human[r] = static_cast<int16_t>(-1 - r);
        s.RP[r] = static_cast<uint16_t>(0xA000 + r);
    }
    // The order here is the order of the words in the image, which the offsets below rely on.
    int32_t WarSetup::*const words[12] = {&WarSetup::density,
                                          &WarSetup::mapsize,
                                          &WarSetup::starting_exp,
                                          &WarSetup::space_start_tech,
                                          &WarSetup::ground_start_tech,
                                          &WarSetup::random_ai_players,
                                          &WarSetup::diplomacy,
                                          &WarSetup::expansion,
                                          &WarSetup::genocide,
                                          &WarSetup::space_turns_per_tech,
                                          &WarSetup::ground_turns_per_tech,
                                          &WarSetup::ground_turns_per_space_turn};
    for (int i = 0; i < 12; ++i)
        s.*words[i] = 0x01020300 + i;
    std::vector<uint8_t> image;
    ByteWriter w(image);
    write_war_setup(w, s);
    // Four tables of seven 2-byte entries take 56 bytes and twelve 4-byte words take 48. The test
    // stops here on a mismatch, because the lookups below index the image unchecked.
    ASSERT_EQ(image.size(), WAR_SETUP_SIZE);
    auto u16 = [&](size_t at) { return static_cast<uint16_t>(image[at] | image[at + 1] << 8); };
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(image[at] | image[at + 1] << 8 | image[at + 2] << 16 |
                                     static_cast<uint32_t>(image[at + 3]) << 24);
    };
    // The tables start at 0, 14, 28 and 42; entry 3 of the second is at 14 + 6 = 20.
    for (size_t r = 0; r < 7; ++r) {
        EXPECT_EQ(u16(2 * r), r & 1);
        EXPECT_EQ(u16(14 + 2 * r), 0x0100 + r);
        EXPECT_EQ(static_cast<int16_t>(u16(28 + 2 * r)), -1 - static_cast<int>(r));
        EXPECT_EQ(u16(42 + 2 * r), 0xA000 + r);
    }
    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ(u32(56 + 4 * i), 0x01020300u + i) << i;
    ByteReader r(image);
    WarSetup back;
    ASSERT_TRUE(read_war_setup(r, back));
    std::vector<uint8_t> again;
    ByteWriter w2(again);
    write_war_setup(w2, back);
    // Comparing the two images covers all stored fields at once and leaves padding in the struct
    // out of it.
    EXPECT_EQ(again, image);
    // Cut short: refused, the set-up untouched.
    ByteReader short_reader(std::span<const uint8_t>(image.data(), WAR_SETUP_SIZE - 1));
    WarSetup untouched;
    untouched.density = 77;
    EXPECT_FALSE(read_war_setup(short_reader, untouched));
    // Density is the first word, complete even in the short image, so 77 shows that nothing is
    // stored before the whole image has been read.
    EXPECT_EQ(untouched.density, 77);
}
