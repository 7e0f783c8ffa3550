// The command panel's commands: each command id reaches its unit action, its option or the screen
// it opens. A greyed command (id + 100) does nothing at all.
#pragma once

struct Widget;
struct MapRecord;

enum CommandId : int {
    CMD_OPTIONS_MENU = 1,
    CMD_LONG_RANGE_NAV = 2,
    CMD_SAVE_LOAD_QUIT_MENU = 3,
    CMD_MUSIC_MENU = 4,
    CMD_SOUND_MENU = 5,
    CMD_UNIT_OPTIONS_MENU = 6,
    CMD_EXIT_UNIT_OPTIONS = 7,
    CMD_MAIN_MENU = 8,
    CMD_QUIT = 9,
    CMD_DISBAND_UNIT = 10,
    CMD_BACK_TO_SPACE = 11,
    CMD_END_TURN = 12,
    CMD_EXAMINE_UNIT = 13,
    CMD_SHIP_INFO = 14,
    CMD_STRATEGIC_MAP = 15,
    CMD_DIPLOMACY = 16,
    CMD_RACE_STATISTICS = 17,
    CMD_PURCHASE_UNIT = 18,
    CMD_SAVE_GAME = 19,
    CMD_LOAD_GAME = 20,
    CMD_WARS_SCREEN = 21,
    CMD_BATTLES_SCREEN = 22,
    CMD_WARS_SCREEN_CONFIRMED = 23,
    CMD_BATTLES_SCREEN_CONFIRMED = 24,
    CMD_TOGGLE_SKIMMERS = 25,
    CMD_TOGGLE_HEXSIDES = 26,
    CMD_LAND_MORE_TRANSPORTS = 27,
    CMD_TOGGLE_FAST_MODE = 29,
    CMD_TOGGLE_SUPPLY = 30,
    CMD_TOGGLE_COMPUTER_MOVES = 31,
    CMD_TOGGLE_UNIT_STRENGTHS = 32,
    CMD_UNDO_MOVE = 33,
    CMD_CANCEL_NAV = 34,
    CMD_REPLACEMENTS = 35,
    CMD_ELITE_REPLACEMENTS = 36,
    CMD_REPAIR_UNIT = 37,
    CMD_SUPPLY_UNIT = 38,
    CMD_VIEW_PLANET_TERRAIN = 39,
    CMD_EXPLORE_ASTEROID = 40,
    CMD_LAND_ON_PLANET = 41,
    CMD_NEXT_UNIT = 42,
    CMD_PREVIOUS_UNIT = 43,
    CMD_EXIT_UNIT_MENU = 44,
    CMD_UPGRADE_UNIT = 45,
    CMD_DISBAND_CONFIRMED = 46,
    CMD_NAME_UNIT = 47,
    CMD_QUIT_CONFIRMED = 48,
    CMD_BACK_TO_SPACE_CONFIRMED = 49,
    CMD_END_TURN_CONFIRMED = 50,
    CMD_NEXT_TRANSPORT = 51,
    CMD_BACK_TO_GROUND = 52,
    CMD_SET_PATH = 53,
    CMD_CANCEL_PATH = 54,
    CMD_GO_TO_PLANET = 55,
    CMD_LEAVE_PLANET_VIEW = 56,
    CMD_MUSIC_ON = 57,
    CMD_MUSIC_OFF = 58,
    CMD_SOUND_ON = 59,
    CMD_SOUND_OFF = 60,
    CMD_MUSIC_UP = 61,
    CMD_MUSIC_DOWN = 62,
    CMD_SOUND_UP = 63,
    CMD_SOUND_DOWN = 64,
    CMD_UNIT_INVENTORY = 65,
    CMD_PLANET_INVENTORY = 66,
    CMD_FAST_SAVE = 67,
};

// The help text of a command as it stands now (a greyed command explains the command it stands
// for; null for none), and the help line set to it on the main screen.
const char* command_help_text(int command);
int show_command_help(int command);
// Carries out a command id; then the screen is updated. Returns 0.
int run_command(int command);
// The command in the widget's value (as the panel's buttons carry it).
int button_action(Widget* widget);

// The parts of commands that screens and views above the map screen carry out; null ones give the
// least behaviour: nothing happens.
// The planet-terrain view of the selected unit; 1 when it opened.
inline int (*act_recon_action)(int shown) = nullptr;
// The strategic overview (route planning with `plan_route` set).
inline void (*strategic_map_action)(int plan_route) = nullptr;
// The landing of the selected transport on the planet next to it; 1 when the landing screen opened.
inline int (*land_on_planet_action)() = nullptr;
// Names the selected unit.
inline void (*rename_unit_action)() = nullptr;
// Clears the world before the war set-up or the battles screen.
inline void (*reset_world_action)() = nullptr;

// Installs the dispatcher behind the main screen's command buttons.
void install_command_dispatch();
