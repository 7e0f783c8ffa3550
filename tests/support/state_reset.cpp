// Every test of a test program starts from the program's state as a fresh process has it, whatever
// ran before it in the same process and in whatever order: the world and the rules' per-game state,
// the game-state block, the random sequence and the display's own, the choices the screens keep
// for the rest of a run (the Battles screen's sides and page, ...), the timers and the animation timer's start, the
// screens, widgets and notice, the ports, the reporter, the input, the map view's drawing and hover
// state, and the shape cache with the pointers into it. A listener of the test program does it
// before each test, so that no fixture has to know what another test may have left behind.
#include <gtest/gtest.h>

#include <vector>

#include "app/ports.h"
#include "app/window_proc.h"
#include "mapscreen/hover.h"
#include "mapscreen/map_view_draw.h"
#include "rules/attack_display.h"
#include "rules/hex_explosion.h"
#include "rules/ion_storm.h"
#include "rules/movement.h"
#include "rules/visibility.h"
#include "rules/world_reset.h"
#include "screens/battles_screen.h"
#include "screens/purchase_screen.h"
#include "screens/ship_info_screen.h"
#include "screens/unit_info_screen.h"
#include "shell/diagnostics.h"
#include "shell/log_lines.h"
#include "shell/game_state.h"
#include "shell/input.h"
#include "shell/map_screen_port.h"
#include "shell/main_state.h"
#include "shell/shapes.h"
#include "shell/timers.h"
#include "tests/support/test_support.h"
#include "world/game_query.h"
#include "world/hex_set.h"
#include "world/random.h"
#include "world/records.h"
#include "world/scenarios.h"
#include "world/startup_data.h"
#include "world/world_builder.h"

namespace {

class FreshStateForEachTest : public ::testing::EmptyTestEventListener {
    // Taken when the program starts its tests, after every static initialiser has run.
    void OnTestProgramStart(const ::testing::UnitTest&) override {
        fresh_game_state_ = game_state;
        fresh_random_ = random_save();
        for (int32_t* value : {&battles_page, &battles_skill_index, &battles_rp_index, &battles_side_a_human,
                               &battles_side_b_human, &battles_orders_side, &battles_orders_first_line,
                               &battles_orders_unformatted, &battle_sides.side_a_human, &battle_sides.side_b_human,
                               &purch_selected_row, &purch_selected_button, &purch_udef_i, &purch_arrow_row,
                               &ship_info_race, &ship_info_class, &ship_info_level, &ship_info_to_main, &u_info_own})
            screen_choices_.push_back({value, *value});
    }

    void OnTestStart(const ::testing::TestInfo&) override {
        // The null ports first: a port that the test before installed may be gone with its stack
        // or its fixture, and the resets below must not call through it.
        uninstall_ports();
        // The world a test left behind, and what the rules keep of it.
        reset_game_world();
        reset_rules_state();
        // The movement's work table as a fresh process has it: the next search clears all of it.
        move_cells_in_use = MAX_HEXES;
        // No hex newly seen by a move still to be settled.
        hexset_clear(&seen_set, HEXSET_MEMBERS);
        seen_count = 0;
        // No map shown or played, no player.
        current_view = nullptr;
        current_map = nullptr;
        current_hexes = nullptr;
        for (Player& p : players)
            p = Player{};
        NumPlayers = 0;
        // No scenario table until the start-up (or a test) fills it.
        for (Scenario& scenario : scenario_table)
            scenario = Scenario{};
        NumScen = 0;
        hexset_free(game_state.saved_visibility);
        game_query.use_saved_visibility(0);
        // Nor does a game's override of the player's settings (a loaded game's DEADLY races) reach
        // into the next test's game.
        give_back_player_settings();
        game_state = fresh_game_state_;
        random_restore(fresh_random_);
        for (const auto& [value, fresh] : screen_choices_)
            *value = fresh;
        seed_display_random(DISPLAY_RANDOM_FIRST_STATE);
        anim_timer_start = 0;
        main_state = st_startup;
        leave_event_loop = 0;
        clear_event_timers();
        // Screens and widgets a test built on its own stack, a notice left up, the ports it wired.
        test::forget_screen();
        forget_repeated_lines();
        reset_input_state();
        reset_key_state();
        reset_map_view_state();
        reset_hover_state();
        // The shape cache owns its files: the pointers into it go with it. The explosions' files
        // are the rules' own, loaded again when next needed.
        shape_cache_clear();
        misc_shapes = nullptr;
        ionstorm_shapes = nullptr;
        ionstorm_frame_count = 0;
        unload_explosion_shapes();
        // What the resets above reported belongs to the test before: the record starts here.
        test::begin_test_reports();
    }

    // The test and its fixture are gone by now, and with them any port they made: no slot is left
    // pointing at one until the next test starts.
    void OnTestEnd(const ::testing::TestInfo&) override { uninstall_ports(); }

    struct Choice {
        int32_t* value;
        int32_t fresh;
    };
    std::vector<Choice> screen_choices_;
    GameState fresh_game_state_;
    RandomSnapshot fresh_random_{};
};

// Registered before main runs the tests; GoogleTest owns the listener from then on.
[[maybe_unused]] const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshStateForEachTest);
    return true;
}();

} // namespace
