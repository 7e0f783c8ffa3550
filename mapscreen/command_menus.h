// The command panel's state: the command id and icon of each of the twelve slots, the menu mode
// asked for last and the lock that takes the Back to Space button away after a move or a fight
// during a ground war. The dispatcher reads the slot's command when its button is released.
#pragma once

#include <cstdint>

struct MapRecord;

constexpr int PANEL_SLOTS = 12;
constexpr int CMD_DISABLED = 100; // a greyed command carries its id + 100
constexpr int PANEL_EMPTY_ICON = 4;

// Menu modes.
constexpr int MENU_CURRENT_MODE = -1;
constexpr int MENU_OPTIONS_MODE = 0;
constexpr int MENU_MAIN_MODE = 1;
constexpr int MENU_UNIT_MODE = 2;
constexpr int MENU_SOUND_MODE = 3;
constexpr int MENU_MUSIC_MODE = 4;
constexpr int MENU_SAVE_LOAD_QUIT_MODE = 5;
constexpr int MENU_LANDING_MODE = 7;
constexpr int MENU_STRATEGIC_MAP_MODE = 8;
constexpr int MENU_UNIT_GOTO_MODE = 9;
constexpr int MENU_AI_RUNNING_MODE = 10;
constexpr int MENU_UNIT_OPTIONS_MODE = 11;

inline int32_t panel_commands[PANEL_SLOTS] = {};
inline int32_t panel_icons[PANEL_SLOTS] = {};
inline int32_t menu_mode = MENU_MAIN_MODE;
inline int32_t back_to_space_locked = 0;
// The question shown by the last confirm panel (null when the panel shows a menu).
inline const char* panel_question = nullptr;

// The title the panel shows now (not copied).
inline const char* panel_title = nullptr;

// Stores the menu mode asked for (MENU_CURRENT keeps the stored one), fills the twelve slots for
// it and the situation (space or planet, the selected unit, whose turn it is) and draws them on
// the main screen. Another side's turn shows an empty panel saying why. Returns 0.
int select_menu(int mode);
// Puts the title and the slots into the main screen's panel widgets (only while it is current).
void draw_command_panel(const char* title);
void clear_command_panel(const char* title);
// Puts Fast Save into the last empty slot among 0..10.
void add_fast_save_button();
// A yes/no question in the panel: slot 0 answers yes, slot 1 no. The menu mode is kept, so that a
// later MENU_CURRENT brings back the menu shown before the question.
void show_confirm_panel(const char* question, int yes_command, int no_command);
// The quit question while this machine waits for another machine's side in a network game: leaving
// is no game action, so it is asked although the panel offers nothing else then. Yes ends the
// program (the other machines see the player leave, as when its window is closed); No brings the
// panel back to whom the game waits for. Does nothing when this machine's side is on turn.
void show_quit_question_while_waiting();
// Whether that question is up now, so that its two buttons take clicks on a waiting machine.
bool quit_question_while_waiting();
// Makes the panel agree with the wait before the main screen is drawn whole (coming back from
// another screen, or built again with a game loaded): while another machine's side plays it holds
// no command and names that side (a question to leave asked meanwhile stays), and an empty slot is
// left blank.
void prepare_panel_for_wait();
void set_back_to_space_locked(int locked);
// Whether going back to space is refused now: the lock is set, or the rules bar the player on turn
// on the current planet from leaving (a war's later players). The menu leaves the button out and
// the command does nothing then, whatever left the lock clear.
bool back_to_space_refused();
// The command id of a slot (0 outside the panel).
int command_of_slot(int slot);
// Whether the player on turn on the planet may land more transports there during its ground turn:
// it plays the space turn too, and a transport of its race with moves left is beside the planet.
bool can_land_more_transports(MapRecord* planet, int player);
// Forgets the panel (a new game, a test).
void reset_command_panel();
