// The Battles screen: the player picks a battle of the scenario table, reads each side's orders,
// decides which sides are human, sets the computer's skill and starting resource points, and then
// begins the battle, loads a game, opens the War Setup or network set-up, or leaves. Its buttons
// carry the screen's own press handler; the background runs the release the press stored.
#pragma once

#include <cstdint>

#include "screens/screen_kit.h"
#include "shell/game_state.h"
#include "shell/screen.h"
#include "shell/widgets.h"
#include "world/scenarios.h"

constexpr const char* BATTLES_SHAPES = "shapes\\battles.shp";
constexpr int BATTLES_WIDGET_COUNT = 48;
constexpr int BATTLES_MAX_WIDGETS = 60;
constexpr int BATTLES_ROWS = 8;
// The orders text: 31 characters a line, 23 lines shown.
constexpr int BATTLES_TEXT_COLUMNS = 31;
constexpr int BATTLES_TEXT_LINES = 23;
constexpr int BATTLES_HELP_SIZE = 160;

// Frames of "shapes\battles.shp".
enum BattlesFrame : int {
    BF_BACKGROUND = 0,
    BF_ROW_SELECTED = 1,
    BF_ROW = 2,
    BF_COMPUTER = 3,
    BF_MARKER = 4,
    BF_HUMAN = 5,
    BF_RP_ONLY = 6,
    BF_PAGE_BACK = 7,
    BF_PAGE_BACK_PRESSED = 8,
    BF_LOAD = 9,
    BF_SCALE = 10,
    BF_PAGE_FORWARD = 11,
    BF_PAGE_FORWARD_PRESSED = 12,
    BF_NETWORK = 13,
    BF_WAR_SETUP = 14,
    BF_EXIT = 15,
    BF_TITLE_PANEL = 16,
    BF_BEGIN = 17,
    BF_SCROLL_UP = 18,
    BF_SCROLL_UP_PRESSED = 19,
    BF_SIDE_CHOSEN = 20,
    BF_CONTROL_MARK = 21,
    BF_BUTTON_ON = 22, // the on look of Start with RPs only and the pressed look of the buttons
    BF_ORDERS_PANEL = 23,
    BF_SCROLL_DOWN = 24,
    BF_SCROLL_DOWN_PRESSED = 25,
    BF_SIDE_BUTTON = 26,
    BF_HELP_LINE = 27,
    BF_FRAME_COUNT = 35, // the race emblems are 28..34
};

// Command values of the screen's buttons.
enum BattlesCommand : int {
    BC_ROW = 2,
    BC_COMPUTER = 3,
    BC_SCALE = 4,
    BC_HUMAN = 5,
    BC_RP_ONLY = 6,
    BC_PAGE_BACK = 7,
    BC_LOAD = 9,
    BC_PAGE_FORWARD = 11,
    BC_NETWORK = 13,
    BC_WAR_SETUP = 14,
    BC_EXIT = 15,
    BC_BEGIN = 17,
    BC_SCROLL_UP = 19,
    BC_SCROLL_DOWN = 25,
    BC_SIDE = 26,
};

// Widget indexes.
enum BattlesWidget : int {
    BW_BACKGROUND = 0,
    BW_TITLE = 5,
    BW_ORDERS = 6,
    BW_SCROLL_UP = 7,
    BW_SCROLL_DOWN = 8,
    BW_HELP = 9,
    BW_FIRST_CLICK_AREA = 14,
    BW_LOAD = 22,
    BW_WAR_SETUP = 23,
    BW_BEGIN = 24,
    BW_RP_ONLY = 25,
    BW_NETWORK = 26,
    BW_EXIT = 27,
    BW_SIDE_A = 28,
    BW_SIDE_A_HUMAN = 29,
    BW_SIDE_A_COMPUTER = 30,
    BW_SKILL_SCALE = 31,
    BW_FIRST_SKILL = 32,
    BW_SIDE_B = 37,
    BW_SIDE_B_HUMAN = 38,
    BW_SIDE_B_COMPUTER = 39,
    BW_RP_SCALE = 40,
    BW_FIRST_RP = 41,
    BW_PAGE_BACK = 46,
    BW_PAGE_FORWARD = 47,
};
// The scenario rows' widgets, row 0 to 7.
inline constexpr int BATTLES_ROW_WIDGETS[BATTLES_ROWS] = {1, 2, 3, 4, 10, 11, 12, 13};

// The choices the screen keeps for the whole run.
inline int32_t battles_page = 0;
inline int32_t battles_skill_index = 2;
inline int32_t battles_rp_index = 2;
inline int32_t battles_side_a_human = 1;
inline int32_t battles_side_b_human = 0;
inline int32_t battles_orders_side = 1;
inline int32_t battles_orders_first_line = 0;
inline constexpr int32_t rp_percent_table[5] = {50, 75, 100, 150, 200};
static_assert(rp_percent_table[4] <= MAX_AI_RP_PERCENT, "a network game's start carries the scale's values");
inline int32_t battles_orders_unformatted = 1;
inline DeferredRelease battles_pending;
// Whether the configuration asked for AUTOPLAY: every battle begun here is then played by the
// computer on both sides.
inline int32_t battles_autoplay_configured = 0;

// The sides a battle begun on this screen starts with, for the Orders screen to hand to the world
// builder: which of the two sides are human. The shared scenario table is never written.
struct BattleSides {
    int32_t side_a_human = 1;
    int32_t side_b_human = 0;
};
inline BattleSides battle_sides;

class BattlesSM : public ScreenSM {
public:
    ~BattlesSM() override;
    void build_controls() override;
    void switch_to() override;
    void btn_up(int) override {}
    const char* help_text(int) override { return nullptr; }
    void left_btn_down(int) override {}

    Widget items[BATTLES_MAX_WIDGETS];
    char orders_text[BATTLE_TEXT_SIZE] = "";
    char help[BATTLES_HELP_SIZE] = "";
};

inline BattlesSM* battles_screen = nullptr;
// A screen that is freed is no longer the one the rules and the network reach.
inline BattlesSM::~BattlesSM() {
    if (battles_screen == this) battles_screen = nullptr;
}

// The emblem frame of a race in "shapes\battles.shp"; -1 (reported) for any other value.
int battles_emblem_frame(int race);
// The last page that shows a scenario.
int battles_last_page();
// The scenario index of the game state when it names a scenario of the table, else -1.
int checked_scenario_index();

void battles_refresh();
int battles_press(Widget* widget);
int battles_run_release(Widget* widget);
int battles_scroll_line(int direction);
void battles_scroll_end(int direction);
