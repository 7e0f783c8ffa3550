#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/window_proc.h"
#include "shell/diagnostics.h"
#include "app/game_fsm.h"
#include "shell/popup.h"
#include "app/program.h"
#include "shell/pump.h"
#include "shell/screen.h"
#include "shell/map_screen_port.h"
#include "shell/net_port.h"
#include "rules/space_turn.h"
#include "tests/support/world_builder.h"
#include "shell/surfaces.h"
#include "shell/timers.h"
#include "world/game_state.h"
#include "tests/support/test_support.h"

namespace {

std::vector<std::string> g_shown;
// Actions run one per pass of the message pump, from inside the event loop, as handlers would.
std::deque<std::function<void()>> g_actions;
int g_passes = 0;

int run_next_action() {
    ++g_passes;
    if (!g_actions.empty()) {
        auto action = std::move(g_actions.front());
        g_actions.pop_front();
        action();
    }
    return 0;
}

// The network's receiving step runs once per pump pass: here it plays the next action. The leaves of
// a network game are noted, with the state the machine was in.
struct ActionsOnEveryPass : NetPort {
    int MPP_check_messages() override { return run_next_action(); }
    void net_leave_session(const char*) override { left_in.push_back(game_fsm.state); }
    std::vector<int32_t> left_in;
} g_net;

class FakeScreen : public ScreenSM {
public:
    explicit FakeScreen(std::string name) : name_(std::move(name)) {}
    void build_controls() override {}
    void switch_to() override {
        g_shown.push_back(name_);
        current_sm = this;
        if (throws) throw std::runtime_error("screen failed");
    }
    void btn_up(int) override {}
    const char* help_text(int) override { return nullptr; }
    void left_btn_down(int) override {}
    bool throws = false;

private:
    std::string name_;
};

FakeScreen intro("intro"), title("title"), battles("battles"), load("load"), war_setup("war setup"),
    orders("orders"), net_play("net play"), ending("ending"), turn_summary("turn summary");

class StateMachine : public test::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        open_game_window();
        g_shown.clear();
        g_actions.clear();
        g_passes = 0;
        intro_sm = &intro, title_sm = &title, battles_sm = &battles, load_sm = &load, war_setup_sm = &war_setup;
        orders_sm = &orders, net_play_sm = &net_play, ending_sm = &ending, turn_summary_sm = &turn_summary;
        intro.throws = false;
        net_slot.install(&g_net);
        g_net.left_in.clear();
        init_game_options();
        leave_event_loop = 0;
    }
    void TearDown() override {
        net_slot.install(nullptr);
        intro_sm = title_sm = battles_sm = load_sm = war_setup_sm = orders_sm = net_play_sm = ending_sm =
            turn_summary_sm = nullptr;
        current_sm = nullptr;
        HeadlessTest::TearDown();
    }
    // One step of the machine from `state`; the event loop it runs is left on its first pass.
    void step_from(int32_t state) {
        game_fsm.state = state;
        g_actions.push_back([] { leave_event_loop = 1; });
        game_fsm.step();
    }
    test::ReportRecorder recorder;
};

} // namespace

TEST_F(StateMachine, EachScreenStateShowsItsScreenAndRunsTheEventLoop) {
    const struct {
        int32_t state;
        const char* screen;
    } cases[] = {
        {st_startup, "intro"},         {st_battle_setup, "battles"}, {st_load, "load"},
        {st_war_setup, "war setup"},   {st_battle_orders, "orders"}, {st_netplay_setup, "net play"},
        {st_end_smacker, "ending"},    {st_game_init, "title"},      {st_turn_transit, "turn summary"},
    };
    for (const auto& c : cases) {
        g_shown.clear();
        step_from(c.state);
        EXPECT_EQ(g_shown, (std::vector<std::string>{c.screen})) << c.state;
        EXPECT_EQ(game_fsm.state, c.state) << "nothing wrote a new state";
        EXPECT_EQ(leave_event_loop, 0) << "the loop clears the flag when it ends";
        EXPECT_TRUE(g_actions.empty());
    }
    EXPECT_TRUE(recorder.codes().empty());
}

TEST_F(StateMachine, AFlagRaisedBeforeTheLoopIsClearedAndAStateWithoutTheFlagWaits) {
    leave_event_loop = 1;
    g_actions = {[] {}, [] { game_fsm.state = st_game_init; }, [] {}, [] { leave_event_loop = 1; }};
    game_fsm.state = st_get_events;
    game_fsm.step();
    EXPECT_EQ(g_passes, 4);
    EXPECT_EQ(game_fsm.state, st_game_init);
}

TEST_F(StateMachine, EndOfGameStatesLeadToTheEndingOrStraightToARestart) {
    game_state.flags &= ~GF_NO_WORLD; // a world is loaded; the restart frees it
    game_fsm.state = st_major_victory;
    game_fsm.step();
    EXPECT_EQ(game_fsm.state, st_end_smacker);
    game_fsm.state = st_minor_victory;
    game_fsm.step();
    EXPECT_EQ(game_fsm.state, st_end_smacker);
    game_fsm.state = st_no_victories;
    game_fsm.step();
    EXPECT_EQ(game_fsm.state, st_prepare_restart);
    start_map_timers();
    game_state.game_over_flag = 1;
    game_fsm.step();
    EXPECT_EQ(game_fsm.state, st_startup);
    EXPECT_NE(game_state.flags & GF_NO_WORLD, 0u) << "the world was reset";
    EXPECT_EQ(game_state.game_over_flag, 0);
    EXPECT_EQ(game_state.flags2 & GF2_MAP_ANIMATION, 0u);
    EXPECT_FALSE(event_timers[1].active);
}

// A network game is left as its verdict is given, before its box is read and the ending film is seen,
// and as the program ends (Quit Game? Yes, and every other end): the others hear of it at once. The
// state after the verdict's is the one the step leads to (the film's, or the restart's).
TEST_F(StateMachine, AVerdictAndTheProgramsEndLeaveTheNetworkGameAtOnce) {
    const struct {
        const char* name;
        int32_t state;
        int32_t next; // -1: the program ends
    } cases[] = {
        {"a major victory", st_major_victory, st_end_smacker},
        {"a minor victory", st_minor_victory, st_end_smacker},
        {"no victory", st_no_victories, st_prepare_restart},
        {"the program's end", 10, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(platform::window_exists() || platform::window_create(main_wnd_proc, "t"));
        g_net.left_in.clear();
        game_fsm.state = c.state;
        if (c.next < 0) {
            EXPECT_THROW(game_fsm.step(), platform::ProcessExit);
        } else {
            game_fsm.step();
            EXPECT_EQ(game_fsm.state, c.next);
        }
        EXPECT_EQ(g_net.left_in, (std::vector<int32_t>{c.state})) << "left once, in the step itself";
    }
}

TEST_F(StateMachine, AFailingStepIsReportedWithItsCodeAndTheMachineGoesOn) {
    intro.throws = true;
    game_fsm.state = st_startup;
    game_fsm.step();
    EXPECT_TRUE(recorder.were({9252}));
    EXPECT_STREQ(catch_text, "app/game_fsm.cpp: st_startup");
    EXPECT_EQ(game_fsm.state, st_startup);
}

TEST_F(StateMachine, TurnControlRunsForAsLongAsTheStateStaysZero) {
    // A new space turn with one local human: turn control starts the turn, then the human's part,
    // which hands over to the turn summary screen.
    test::write_world_shapes(folder);
    test::WorldBuilder world;
    world.space(10, 10);
    world.player(0, true);
    current_map = &space_map;
    current_hexes = space_map.hexes;
    game_state.space_state = TC_SPACE_INIT;
    game_state.flags &= ~GF_AUTOSAVE;
    game_fsm.state = st_turn_control;
    game_fsm.step();
    EXPECT_EQ(game_fsm.state, st_turn_transit);
    EXPECT_EQ(game_state.space_state, TC_SPACE_TURN) << "the turn was started first";
    EXPECT_EQ(live_player_count, 1);
}

TEST_F(StateMachine, HotSeatAndLandingStatesUseTheirServices) {
    ASSERT_TRUE(test::write_game_kit()) << "the box's pictures";
    PopupSM popup;
    popup.build_controls();
    popup_sm = &popup;
    struct MainScreenRecorder : MapScreenPort {
        int shown = 1;
        int current_map_view_is_shown() override { return shown; }
        void select_menu(int mode) override { g_shown.push_back("menu " + std::to_string(mode)); }
        void return_to_main_screen() override { g_shown.push_back("main screen"); }
    } screen;
    const test::InstalledPort screen_installed(map_screen_slot, &screen);
    // The box waits in the event loop for its OK, which runs the action turn control set.
    popup.popup_set_action(1);
    game_fsm.state = st_hotseat_dlg;
    g_actions = {[&] {
                     EXPECT_EQ(current_sm, &popup);
                     EXPECT_STREQ(popup.message, "End of turn");
                     EXPECT_EQ(popup.icon_race, -1);
                 },
                 [] {}, [&] { popup.popup_close(); }};
    game_fsm.step();
    EXPECT_EQ(g_passes, 3) << "the step waited for the OK";
    EXPECT_EQ(game_fsm.state, st_turn_transit);
    EXPECT_EQ(leave_event_loop, 0);
    popup_sm = nullptr;
    step_from(st_end_landing_mode);
    EXPECT_EQ(g_shown, (std::vector<std::string>{"menu 1", "main screen"}));
    screen.shown = 0;
    g_shown.clear();
    step_from(st_end_landing_mode);
    EXPECT_TRUE(g_shown.empty());
}

TEST_F(StateMachine, ShutDownValuesEndTheProgram) {
    for (int32_t s : {10, 19, 1000, -1, -2147483647 - 1}) {
        ASSERT_TRUE(platform::window_exists() || platform::window_create(main_wnd_proc, "t"));
        game_fsm.state = s;
        try {
            game_fsm.step();
            ADD_FAILURE() << "state " << s << " did not shut down";
        } catch (const platform::ProcessExit& e) {
            EXPECT_EQ(e.code, 0) << s;
        }
        EXPECT_FALSE(platform::window_exists()) << s;
    }
}

TEST_F(StateMachine, ClosingTheWindowDuringTheEventLoopEndsTheProgram) {
    platform::headless::script_close();
    game_fsm.state = st_get_events;
    EXPECT_THROW(game_fsm.step(), platform::ProcessExit);
}
