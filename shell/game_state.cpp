#include "shell/game_state.h"

int init_game_options() {
    game_state = GameState{};
    game_state.random_war = 0;
    game_state.scenario_index = 0;
    game_state.reserved0 = 1;
    game_state.ai_skill = 2;
    game_state.sound_volume = 100;
    game_state.music_volume = 100;
    game_state.support_fire_hex = -1;
    game_state.combat_log_on = 1;
    game_state.flags = GF_DEFAULTS;
    game_state.flags &= ~GF_MUSIC;
    game_state.language = 0;
    game_state.ground_tech_base = 1;
    game_state.space_tech_base = 1;
    game_state.next_unit_id = 1;
    return 0;
}

void set_war_setup_defaults(WarSetup& setup) {
    setup = WarSetup{};
    for (int race = 0; race < 7; ++race)
        setup.RP[race] = 1;
    setup.density = 1;
    setup.mapsize = 1;
    setup.starting_exp = 1;
    setup.space_start_tech = 1;
    setup.ground_start_tech = 1;
    setup.random_ai_players = 0;
    setup.diplomacy = 1;
    setup.expansion = 0;
    setup.genocide = 1;
    setup.space_turns_per_tech = 10;
    setup.ground_turns_per_tech = 10;
    setup.ground_turns_per_space_turn = 10;
}

GameStart game_start_of(const GameState& state) {
    GameStart start;
    start.ai_skill = state.ai_skill;
    start.ai_rp_percent = state.ai_rp_percent;
    start.flags = state.flags & GAME_START_FLAGS;
    start.flags2 = state.flags2 & GAME_START_FLAGS2;
    for (int r = 0; r < 7; ++r)
        start.deadly_races[r] = state.deadly_races[r];
    return start;
}

void put_game_start(const GameStart& start, GameState& state) {
    state.ai_skill = start.ai_skill;
    state.ai_rp_percent = start.ai_rp_percent;
    state.flags = (state.flags & ~GAME_START_FLAGS) | (start.flags & GAME_START_FLAGS);
    state.flags2 = (state.flags2 & ~GAME_START_FLAGS2) | (start.flags2 & GAME_START_FLAGS2);
    for (int r = 0; r < 7; ++r)
        state.deadly_races[r] = start.deadly_races[r];
}
