#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "world/game_state.h"

TEST(GameStateDefaults, NewGameOptions) {
    game_state.flags2 = 0xFFFFFFFFu;
    game_state.ai_rp_percent = 55;
    std::strcpy(game_state.session_name, "old");
    EXPECT_EQ(init_game_options(), 0);
    const GameState& g = game_state;
    EXPECT_EQ(g.flags, 0x01E00012u);
    EXPECT_EQ(g.flags & GF_MUSIC, 0u);
    EXPECT_EQ(g.flags2, 0u);
    EXPECT_EQ(g.reserved0, 1);
    EXPECT_EQ(g.random_war, 0);
    EXPECT_EQ(g.scenario_index, 0);
    EXPECT_EQ(g.ai_skill, 2);
    EXPECT_EQ(g.sound_volume, 100);
    EXPECT_EQ(g.music_volume, 100);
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
    for (auto [mask, bit] : bits)
        EXPECT_EQ(mask, 1u << bit);
}
