// The main map screen: the hex map of the space map or of one planet in the middle, status fields
// along the top and the bottom, a column of twelve command buttons at the right and four invisible
// strips along the edges that scroll the map while the pointer rests on them. A command runs when
// the left button is released (anywhere on the screen) after a press on its button.
#pragma once

#include "shell/screen.h"
#include "shell/widgets.h"

struct MapRecord;

constexpr const char* TACSCR_SHAPE = "shapes\\tacscr.shp";
constexpr int TACSCR_BACKGROUND = 0;
constexpr int TACSCR_PRESSED_SLOT = 3;
constexpr int TACSCR_EMPTY_SLOT = 4;
constexpr int MAIN_WIDGET_ROOM = 41;
constexpr int MAIN_WIDGET_COUNT = 37;
constexpr int MAIN_COMMAND_SLOTS = 12;

// Widget indexes.
enum MainWidget : int {
    MW_BACKGROUND = 0,
    MW_EDGE_TOP = 1,
    MW_EDGE_BOTTOM = 2,
    MW_EDGE_LEFT = 3,
    MW_EDGE_RIGHT = 4,
    MW_MAP_AREA = 5,
    MW_RP = 6,
    MW_HELP = 7,
    MW_NAME = 8,
    MW_INFO = 9,
    MW_SELECTED = 10,
    MW_GAUGE = 11,
    MW_MENU_TITLE = 12,
    MW_FIRST_FRAME = 13,
    MW_FIRST_BUTTON = 25,
};

// The map area's rectangle on the main screen.
constexpr int MAP_AREA_LEFT = 23, MAP_AREA_TOP = 27, MAP_AREA_WIDTH = 513, MAP_AREA_HEIGHT = 400;

class MainSM : public ScreenSM {
public:
    // The field pointers below point into this screen's controls: a screen released lets go of them.
    ~MainSM() override;
    void build_controls() override;
    void switch_to() override;
    void btn_up(int) override {}
    const char* help_text(int) override { return nullptr; }
    void left_btn_down(int) override {}

    Widget controls[MAIN_WIDGET_ROOM];
};

// The field widgets, for the status fields and the command panel.
inline Widget* rp_field = nullptr;
inline Widget* help_field = nullptr;
inline Widget* name_field = nullptr;
inline Widget* info_field = nullptr;
inline Widget* selected_field = nullptr;
inline Widget* gauge_field = nullptr;
inline Widget* menu_title_field = nullptr;
inline Widget* first_button_frame = nullptr;
inline Widget* first_command_button = nullptr;

// The press whose release is pending: the command button and what the release runs.
inline Widget* pressed_button = nullptr;
inline int (*deferred_release)(Widget*) = nullptr;
// The command of a slot, run on the release of its button; the command dispatcher sets it. Null:
// a release runs nothing.
inline void (*main_command_action)(int slot) = nullptr;
// The help line for a slot's command when the pointer enters its button; the dispatcher sets it.
inline void (*main_command_help)(int slot) = nullptr;

// What a left or right press on a hex of the map does; the map input sets them. Null: a left press
// selects the unit of the side whose turn it is standing there, a right press does nothing.
inline void (*map_hex_left_down)(int hex) = nullptr;
inline void (*map_hex_right_down)(int hex) = nullptr;

// Input is open: the player playing now is this machine's human (in a network game, this machine
// has the turn); no side plays yet.
bool input_open();
// The local side has the turn on the map.
bool local_side_has_turn(const MapRecord* map);
// The shown view is the current map's view.
bool current_map_view_shown();
// The map whose hexes the pointer and the buttons on the map area name: the map played, when its view
// is the one shown. While another map is played unseen behind the map shown (a computer's ground war
// seen from space) there is none: a hex under the pointer is one of the map shown, which the rules
// cannot be asked about then, so presses, double clicks and the pointer over the map ask and do
// nothing. Every path from input on the map asks this one.
MapRecord* map_under_pointer();
int is_main_screen_current();

int mainscr_button_press(Widget* widget);
int mainscr_background_left_up(Widget* widget);
int mainscr_button_release(Widget* widget);
int mainscr_button_enter(Widget* widget);
int mainscr_clear_help_line(Widget* widget);
int mainscr_edge_enter(Widget* widget);
int mainscr_edge_leave(Widget* widget);
int map_area_left_down(Widget* widget);
int map_area_right_down(Widget* widget);
int map_area_mouse_move(Widget* widget);
int map_area_mouse_enter(Widget* widget);
int map_area_mouse_leave(Widget* widget);

// The arrow keys scroll the shown map a step at a time while the main screen is up.
int mainscr_vertical_key(int value);
void mainscr_horizontal_key(int value);

// Comes back to the main screen after another screen or a turn change.
void return_to_main_screen();
// Comes back from the strategic overview to the hex map: the panel the situation asks for, the
// grid and labels as the player whose turn it is keeps them, the map drawn.
void leave_strategic_map();
// Opens the unit information screen for the selected unit, keeping the view's position.
void examine_selected_unit();
